'use strict';
// The launcher's start-up stages in headless Chromium, as the user sees
// them, against the stand-in service.
const test = require('node:test');
const assert = require('node:assert/strict');
const {
  startService, startClient, screenshot, waitForStage, waitForWebApp, consoleText, waitFor,
} = require('./support/client');

const UPDATE_CHECK = '/api/v1/client/desktop/updatecheck';

function messageText(page) {
  return page.locator('.loader .message').innerText();
}

test('a current version loads the web application', async (t) => {
  const service = await startService(t);
  const runtime = await startClient(t, { service });
  const page = runtime.mainPage;
  await waitForWebApp(page);

  const main = runtime.mainWindow;
  assert.equal(main.visible, true);
  const shown = main.history.find((entry) => entry.event === 'show');
  assert.equal(main.options.show, false, 'created hidden');
  assert.ok(shown.at - main.createdAt >= 100, 'shown 100 ms after start');
  assert.deepEqual(main.minimumSize, { width: 150, height: 100 });
  assert.equal(main.width, 1040);
  assert.equal(main.height, 645);
  assert.ok(runtime.cacheCleared >= 1);

  const [check] = service.requestsTo(UPDATE_CHECK);
  assert.deepEqual(check.query, { v: '0.9.0', p: process.platform, a: process.arch });
  assert.equal(check.headers['x-vorlan-client-id'], undefined);
  assert.equal(service.appRequests().length, 1);

  const frame = page.frameLocator('#main');
  await frame.locator('.plugin', { hasText: 'Desktop integration active' }).waitFor();
  assert.equal(await frame.locator('.btn-locationshare').isVisible(), false);
  const lines = consoleText(runtime);
  for (const line of ['Starting ...', 'Stage: 1 start', 'Online check: true', 'Stage: 3 updatecheck',
    'Update check status: 2', 'Stage: 6 loading', 'Loaded frame.', 'Stage: 7 online']) {
    assert.ok(lines.includes(line), line);
  }
  assert.equal(await page.locator('.loader .stage').innerText(), '');
  await page.waitForTimeout(600);
  await screenshot(page, 'web-application');
});

test('on the injected clock: the window shows after 100 ms, the web application 500 ms after it loaded', async (t) => {
  const service = await startService(t);
  const runtime = await startClient(t, { service, clock: 'paused' });
  const page = runtime.mainPage;
  const clock = runtime.clock;
  await waitForStage(page, 'Starting');
  const main = runtime.mainWindow;
  assert.equal(main.visible, false);
  await clock.runFor(99);
  assert.equal(main.visible, false, 'hidden until 100 ms');
  await clock.runFor(1);
  assert.equal(main.visible, true, 'shown at 100 ms');

  // On to the frame's address; then the clock stands still while the
  // frame loads.
  const pointed = () => page.evaluate(() => !!document.getElementById('main').getAttribute('src'));
  for (let step = 0; step < 400 && !(await pointed()); step++) {
    await clock.runFor(5);
    await page.waitForTimeout(10);
  }
  await waitFor(() => page.evaluate(() => window.angular.element(document.body).scope().loaded), 10000, 'the frame to load');
  await clock.runFor(499);
  assert.equal(await page.locator('body.released').count(), 0, 'held back until 500 ms');
  await clock.runFor(1);
  assert.equal(await page.locator('body.released').count(), 1, 'released at 500 ms');
  await waitForWebApp(page);
});

test('a delayed check shows "Checking for updates"', async (t) => {
  const service = await startService(t);
  service.scriptUpdateCheck({ status: 200, body: { current: '0.9.0' }, delay: 2500 });
  const runtime = await startClient(t, { service });
  const page = runtime.mainPage;
  await waitForStage(page, 'Checking for updates');
  await waitFor(() => runtime.mainWindow.visible, 5000, 'the window to show');
  await screenshot(page, 'loading');
  assert.equal(service.appRequests().length, 0);
  await waitForWebApp(page);
});

test('a newer version offers the download and "Update later"', async (t) => {
  const service = await startService(t);
  service.scriptUpdateCheck({ status: 200, body: { current: '0.9.1', minimal: '0.9.0' } });
  const runtime = await startClient(t, { service });
  const page = runtime.mainPage;
  await waitForStage(page, 'Update available');
  assert.match(await messageText(page), /A new version of Vorlan Desktop is available/);
  const link = page.locator('.message a', { hasText: 'Download 0.9.1 now' });
  const address = `${service.origin}/download/vorlan-desktop-0.9.1-${process.platform === 'linux' ? 'linux' : process.platform}-${process.arch}.tar.gz`;
  assert.equal(await link.getAttribute('href'), address);
  assert.equal(await link.getAttribute('rel'), 'external');
  await page.waitForTimeout(200);
  await screenshot(page, 'update-available');

  // A network drop on this screen checks again and comes back to it.
  await runtime.setOffline(true);
  await waitForStage(page, 'Waiting');
  await runtime.setOffline(false);
  await waitForStage(page, 'Update available');
  assert.equal(service.requestsTo(UPDATE_CHECK).length, 2);

  await link.click();
  await waitFor(() => runtime.externalOpened.includes(address), 3000, 'the download to open externally');
  assert.equal(service.requestsTo(new URL(address).pathname).length, 0, 'the download opens in the system browser');

  assert.equal(service.appRequests().length, 0);
  await page.locator('button', { hasText: 'Update later' }).click();
  await waitForWebApp(page);
  assert.equal(service.appRequests().length, 1);
});

test('a version below the minimum stops at "Update required"', async (t) => {
  const cases = [
    ['with a newer current version', { current: '1.0', minimal: '0.9.5' }, 'Download 1.0', 'update-required'],
    ['with the minimum alone', { minimal: '1.0' }, null, 'update-required-by-minimum'],
  ];
  await Promise.all(cases.map(([name, body, download, picture]) => t.test(name, async (t) => {
    const service = await startService(t);
    service.scriptUpdateCheck({ status: 200, body });
    const runtime = await startClient(t, { service });
    const page = runtime.mainPage;
    await waitForStage(page, 'Update required');
    assert.match(await messageText(page), /Vorlan desktop is outdated and needs to be updated/);
    if (download) assert.equal(await page.locator('.message a').innerText(), download);
    else assert.equal(await page.locator('.message a').count(), 0, 'no download without a version');
    assert.equal(await page.locator('button', { hasText: 'Update later' }).count(), 0);
    await page.waitForTimeout(1500);
    await screenshot(page, picture);
    assert.equal(service.appRequests().length, 0, 'the web application is never requested');
    assert.equal(service.requestsTo(UPDATE_CHECK).length, 1);
  })));
});

test('a failed frame load is retried every second', async (t) => {
  const service = await startService(t);
  service.failingAppLoads = 2;
  const runtime = await startClient(t, { service });
  await waitForWebApp(runtime.mainPage);
  const loads = service.appRequests();
  assert.equal(loads.length, 3);
  assert.ok(loads[2].time - loads[0].time >= 1900);
  assert.equal(consoleText(runtime).filter((line) => line === 'Failed to load - retry in 1 second.').length, 2);
});

test('offline at start: waits, then checks once the network returns', async (t) => {
  const service = await startService(t);
  const runtime = await startClient(t, { service, offline: true });
  const page = runtime.mainPage;
  await waitForStage(page, 'Waiting');
  assert.match(await messageText(page), /Unable to connect to the Internet/);
  await page.locator('button', { hasText: 'Connect' }).click();
  await page.waitForTimeout(500);
  assert.equal(service.requestsTo(UPDATE_CHECK).length, 0);
  await screenshot(page, 'offline');

  await runtime.setOffline(false);
  await waitForWebApp(page);
  assert.equal(service.requestsTo(UPDATE_CHECK).length, 1);

  // Later changes only switch the overlay over the web application.
  const overlay = page.locator('.offline-overlay');
  await runtime.setOffline(true);
  await overlay.waitFor({ state: 'visible' });
  assert.equal(await overlay.innerText(), 'You are offline');
  await page.waitForTimeout(500);
  await screenshot(page, 'offline-over-web-application');
  await runtime.setOffline(false);
  await overlay.waitFor({ state: 'hidden' });
  assert.equal(service.requestsTo(UPDATE_CHECK).length, 1);
});
