'use strict';
// The menu bar, closing the main window, and the single instance.
const test = require('node:test');
const assert = require('node:assert/strict');
const { Runtime } = require('../../runtime/lib/runtime');
const {
  startService, startClient, waitForWebApp, consoleText, waitFor, temporaryDir, screenshot,
} = require('./support/client');

function labels(items) {
  return items.map((item) => (item.type === 'separator' ? '-' : item.submenu ? { [item.label]: labels(item.submenu) } : item.label));
}

function find(items, path) {
  let item = null;
  for (const label of path) {
    item = items.find((candidate) => candidate.label === label);
    items = (item && item.submenu) || [];
  }
  return item;
}

const CLEAN_UP = ['Main window closed - cleaning up ...', 'Closed all registered items.', 'Bye bye.'];

test('the menu bar', async (t) => {
  const service = await startService(t);
  const runtime = await startClient(t, { service });
  const page = runtime.mainPage;
  await waitForWebApp(page);

  assert.deepEqual(labels(runtime.menu), [
    { File: ['Quit'] },
    { Preferences: ['Stay signed in'] },
    { Help: ['Website', '-', 'About Vorlan Desktop'] },
  ]);
  const quit = find(runtime.menu, ['File', 'Quit']);
  assert.equal(quit.key, 'Q');
  assert.equal(quit.modifiers, 'ctrl');

  await t.test('"Stay signed in" shows and sets the preference', async () => {
    assert.equal(find(runtime.menu, ['Preferences', 'Stay signed in']).checked, false);
    await runtime.clickMenuItem(['Preferences', 'Stay signed in']);
    const stored = await page.evaluate(() => JSON.parse(window.localStorage.getItem('vorlan-desktop-config'))['settings.staySignedIn']);
    assert.equal(stored, true);
    assert.equal(find(runtime.menu, ['Preferences', 'Stay signed in']).checked, true);
    await page.evaluate(() => window.angular.element(document.documentElement).injector().get('config').set('settings.staySignedIn', false));
    assert.equal(find(runtime.menu, ['Preferences', 'Stay signed in']).checked, false);
  });

  await t.test('"Website" opens the web site in the system browser', async () => {
    await runtime.clickMenuItem(['Help', 'Website']);
    assert.deepEqual(runtime.externalOpened, [`${service.origin}/?fd`]);
  });

  await t.test('"About Vorlan Desktop" opens the About window', async () => {
    await runtime.clickMenuItem(['Help', 'About Vorlan Desktop']);
    const about = [...runtime.windows.values()].find((w) => w.url.endsWith('/launcher/about.html'));
    assert.ok(about);
    assert.deepEqual(
      { title: about.options.title, width: about.width, height: about.height, resizable: about.options.resizable, toolbar: about.options.toolbar },
      { title: 'About', width: 490, height: 360, resizable: true, toolbar: false });
    assert.deepEqual(about.minimumSize, { width: 460, height: 360 });
    await waitFor(() => about.page, 5000, 'the About page');
    await about.page.locator('h1', { hasText: 'Vorlan Desktop' }).waitFor();
    assert.match(await about.page.locator('body').innerText(), /A security enhanced full featured desktop client for Vorlan[\s\S]*Version 0\.9\.0/);
    await about.page.locator('a', { hasText: 'open source software' }).click();
    await about.page.locator('.licence', { hasText: 'AngularJS 1.3.5' }).waitFor();
    await screenshot(about.page, 'about');
    assert.equal(about.visible, true);
    await about.page.locator('a', { hasText: 'Node-webkit credits' }).click();
    await waitFor(() => [...runtime.windows.values()].some((w) => w.url.endsWith('/runtime/bin/credits.html') && w.page), 5000, 'the credits');
  });

  await t.test('closing the main window closes the others and quits', async () => {
    const about = [...runtime.windows.values()].find((w) => w.url.endsWith('/launcher/about.html'));
    await runtime.requestClose(1);
    await runtime.quitted;
    assert.equal(runtime.quitCalled, true);
    assert.equal(about.closed, true);
    const lines = consoleText(runtime);
    assert.deepEqual(lines.filter((line) => CLEAN_UP.includes(line)), CLEAN_UP);
  });
});

test('File > Quit closes the main window and quits', async (t) => {
  const service = await startService(t);
  const runtime = await startClient(t, { service });
  await waitForWebApp(runtime.mainPage);
  await runtime.clickMenuItem(['File', 'Quit']).catch(() => {});
  await runtime.quitted;
  assert.equal(runtime.quitCalled, true);
  assert.deepEqual(consoleText(runtime).filter((line) => CLEAN_UP.includes(line)), CLEAN_UP);
});

test('a second start hands its command line to the running client', async (t) => {
  const service = await startService(t);
  const profileRoot = temporaryDir(t, 'vorlan-profile-');
  const runtime = await startClient(t, { service, profileRoot });
  await waitForWebApp(runtime.mainPage);
  const second = await Runtime.start({ args: ['--debug'], profileRoot, log: () => {} });
  assert.deepEqual(second, { handedOver: true });
  await waitFor(() => runtime.openEvents.length === 1, 5000, 'the open event');
  assert.deepEqual(runtime.openEvents, [['--debug']]);
  assert.equal(runtime.windows.size, 1, 'the launcher ignores it');
  assert.equal(runtime.mainWindow.devTools, false);
});
