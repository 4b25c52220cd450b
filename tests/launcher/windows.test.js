'use strict';
// Where addresses open, popups by name, and notification windows.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const {
  startService, startClient, waitForWebApp, waitFor, screenshot, consoleText, routeRemoteHosts,
} = require('./support/client');

const SERVICE_DOMAIN = fs.readFileSync(path.join(__dirname, '..', '..', 'config', 'service-domains.txt'), 'utf8').split('\n')[0].trim();

function contentFrame(runtime) {
  return runtime.mainPage.frame({ name: 'main' });
}

function windowsAt(runtime, url) {
  return [...runtime.windows.values()].filter((w) => w.url === url);
}

test('window.open of the web application', async (t) => {
  const service = await startService(t);
  const runtime = await startClient(t, { service });
  await waitForWebApp(runtime.mainPage);
  await routeRemoteHosts(runtime, SERVICE_DOMAIN);
  const open = (...args) => contentFrame(runtime).evaluate((a) => { window.open(...a); }, args);

  await t.test('a host below the service domain opens a popup without runtime access', async () => {
    const url = `https://meet.${SERVICE_DOMAIN}/room`;
    await open(url, 'room', 'width=800px,height=600px,toolbar=no');
    // Shown and focused once its document is ready.
    await waitFor(() => windowsAt(runtime, url).some((w) => w.visible && w.focused), 5000, 'the popup');
    const [popup] = windowsAt(runtime, url);
    assert.deepEqual([popup.width, popup.height, popup.options.toolbar, popup.options.position], [800, 600, false, 'center']);
    await waitFor(() => popup.page, 5000, 'the popup page');
    await popup.page.locator('h1', { hasText: 'Remote page' }).waitFor();
    assert.equal(await popup.page.evaluate(() => typeof window.require + typeof window.process), 'undefinedundefined');
    assert.equal(await popup.page.evaluate(() => window.opener), null, 'no way back to the launcher page');
  });

  await t.test('popup sizes stay between a sane minimum and the screen', async () => {
    const cases = [
      ['width=99999999px,height=99999999px', [1920, 1080]],
      ['width=1px,height=1px', [150, 100]],
      ['width=640,height=480', [640, 480]],
    ];
    for (const [i, [features, size]] of cases.entries()) {
      const url = `https://meet.${SERVICE_DOMAIN}/size-${i}`;
      await open(url, `size-${i}`, features);
      await waitFor(() => windowsAt(runtime, url).some((w) => w.visible), 5000, features);
      const [popup] = windowsAt(runtime, url);
      assert.deepEqual([popup.width, popup.height], size, features);
    }
  });

  await t.test('popup names are names like any other', async () => {
    const names = ['constructor', '__proto__', 'toString', 'hasOwnProperty'];
    for (const name of names) {
      const url = `https://meet.${SERVICE_DOMAIN}/named-${name}`;
      await open(url, name);
      await waitFor(() => windowsAt(runtime, url).some((w) => w.visible), 5000, `the popup named ${name}`);
    }
    // The name is taken: a second popup of the name hides the first.
    const again = `https://meet.${SERVICE_DOMAIN}/named-again`;
    await open(again, '__proto__');
    await waitFor(() => windowsAt(runtime, again).some((w) => w.visible), 5000, 'the second popup');
    assert.equal(windowsAt(runtime, `https://meet.${SERVICE_DOMAIN}/named-__proto__`)[0].visible, false);
    assert.equal(consoleText(runtime).find((line) => /TypeError/.test(line)), undefined);
  });

  await t.test('a second popup of the same name hides the first', async () => {
    const first = `https://meet.${SERVICE_DOMAIN}/a`;
    const second = `https://meet.${SERVICE_DOMAIN}/b`;
    await open(first, 'shared', 'width=400');
    await waitFor(() => windowsAt(runtime, first).some((w) => w.visible), 5000, 'the first popup');
    await open(second, 'shared', 'width=400');
    await waitFor(() => windowsAt(runtime, second).some((w) => w.visible), 5000, 'the second popup');
    const [a] = windowsAt(runtime, first);
    assert.deepEqual([a.visible, a.closed, a.width], [false, false, 400]);
  });

  await t.test('other addresses go to the system browser, and only web and mail addresses', async () => {
    const before = runtime.windows.size;
    const cases = [
      ['https://example.org/page', true],
      [`https://${SERVICE_DOMAIN}/`, true],
      [`http://meet.${SERVICE_DOMAIN}/plain`, true],
      [`https://meet.${SERVICE_DOMAIN}.example.org/`, true],
      ['mailto:support@example.org', true],
      ['javascript:alert(1)', false],
      ['file:///etc/passwd', false],
      ['vorlan-desktop://settings', false],
    ];
    for (const [url, external] of cases) {
      runtime.externalOpened.length = 0;
      await open(url);
      await runtime.mainPage.waitForTimeout(100);
      assert.deepEqual(runtime.externalOpened, external ? [new URL(url).href] : [], url);
    }
    assert.equal(runtime.windows.size, before, 'no window opened');
    assert.ok(consoleText(runtime).some((line) => line.startsWith('Refused to open an address of scheme javascript:')));
  });

  await t.test('rel="external" links of the web application open in the system browser', async () => {
    runtime.externalOpened.length = 0;
    await contentFrame(runtime).evaluate(() => {
      const link = document.createElement('a');
      link.href = 'https://example.org/help';
      link.rel = 'external';
      link.textContent = 'Help';
      document.body.appendChild(link);
    });
    await contentFrame(runtime).click('a[rel=external]');
    await waitFor(() => runtime.externalOpened.length === 1, 3000, 'the external link');
    assert.deepEqual(runtime.externalOpened, ['https://example.org/help']);
    assert.match(contentFrame(runtime).url(), /\?app=1$/, 'the frame stays');
  });

  await t.test('links to new windows go through the new-window policy', async () => {
    runtime.externalOpened.length = 0;
    const popupUrl = `https://meet.${SERVICE_DOMAIN}/from-link`;
    await contentFrame(runtime).evaluate((addresses) => {
      addresses.forEach((address, i) => {
        const link = document.createElement('a');
        link.href = address;
        link.target = '_blank';
        link.id = 'new-window-' + i;
        link.textContent = address;
        document.body.appendChild(link);
      });
    }, ['https://example.org/blank', popupUrl]);
    await contentFrame(runtime).click('#new-window-0');
    await waitFor(() => runtime.externalOpened.length === 1, 3000, 'the external window');
    assert.deepEqual(runtime.externalOpened, ['https://example.org/blank']);
    await contentFrame(runtime).click('#new-window-1');
    await waitFor(() => windowsAt(runtime, popupUrl).some((w) => w.visible), 5000, 'the popup from the link');
    assert.equal(runtime.externalOpened.length, 1);
  });

  await t.test('the frame\'s own navigations to other origins leave it on the web application', async () => {
    const frame = contentFrame(runtime);
    const cases = [
      ['a plain link', 'https://example.org/plain', ''],
      ['a target=_top link', 'https://example.org/top', '_top'],
      ['a target=_parent link', 'https://example.org/parent', '_parent'],
      ['location.href', 'https://example.org/assigned', null],
      ['location.href to a service host', `https://meet.${SERVICE_DOMAIN}/navigated`, null],
    ];
    for (const [name, url, target] of cases) {
      runtime.externalOpened.length = 0;
      if (target === null) {
        await frame.evaluate((address) => { window.location.href = address; }, url);
      } else {
        await frame.evaluate(([address, aim]) => {
          const link = document.createElement('a');
          link.href = address;
          link.id = 'navigation';
          if (aim) link.target = aim;
          link.textContent = address;
          document.body.appendChild(link);
        }, [url, target]);
        await frame.click('#navigation', { noWaitAfter: true });
        await frame.evaluate(() => document.getElementById('navigation').remove());
      }
      if (new URL(url).hostname.endsWith('.' + SERVICE_DOMAIN)) {
        await waitFor(() => windowsAt(runtime, url).some((w) => w.visible), 5000, `the popup (${name})`);
      } else {
        await waitFor(() => runtime.externalOpened.length === 1, 5000, `the system browser (${name})`);
        assert.deepEqual(runtime.externalOpened, [url], name);
      }
      assert.match(frame.url(), /\/\?app=1$/, name);
      assert.equal(await frame.evaluate(() => typeof window.webAppProbe), 'object', `${name}: the web application stays`);
    }

    // Within the web application's origin the frame follows.
    const inApp = `${service.origin}/?app=1&room=7`;
    runtime.externalOpened.length = 0;
    await frame.evaluate((address) => { window.location.href = address; }, inApp);
    await waitFor(() => frame.url() === inApp, 5000, 'the frame to follow');
    await runtime.mainPage.frameLocator('#main').locator('h1', { hasText: 'Vorlan' }).waitFor();
    assert.deepEqual(runtime.externalOpened, []);
  });

  await t.test('while offline, service popups do not open', async () => {
    const before = runtime.windows.size;
    runtime.externalOpened.length = 0;
    await runtime.setOffline(true);
    await waitFor(() => runtime.mainPage.evaluate(() => !navigator.onLine), 3000, 'offline');
    await runtime.mainPage.waitForTimeout(100);
    await open(`https://meet.${SERVICE_DOMAIN}/offline`);
    await runtime.mainPage.waitForTimeout(300);
    assert.equal(runtime.windows.size, before);
    assert.deepEqual(runtime.externalOpened, []);
    await runtime.setOffline(false);
  });

  await t.test('closing the main window closes the popups and quits', async () => {
    const open = [...runtime.windows.values()].filter((w) => w.id !== 1 && !w.closed);
    assert.ok(open.length >= 2);
    await runtime.requestClose(1);
    await runtime.quitted;
    assert.ok(open.every((w) => w.closed));
    assert.equal(runtime.quitCalled, true);
  });
});

test('notifications', async (t) => {
  const service = await startService(t);
  const runtime = await startClient(t, { service });
  await waitForWebApp(runtime.mainPage);
  const notify = (title, body) => contentFrame(runtime).evaluate(([a, b]) => window.webAppProbe.service('desktopNotify').notify(a, b, {}), [title, body]);
  const notifications = () => [...runtime.windows.values()].filter((w) => w.url.endsWith('/launcher/notify.html'));
  const shown = () => notifications().filter((w) => !w.closed);
  const x = 1920 - 360 - 5;

  for (let i = 1; i <= 7; i++) await notify(`Message ${i}`, '<b>not bold</b> <img src=x onerror="window.injected=1">');
  await waitFor(() => notifications().length === 7 && shown().length === 6 && shown().every((w) => w.visible), 8000, 'six notifications');
  const [first] = notifications();
  assert.equal(first.closed, true, 'the seventh closes the first');
  await waitFor(() => shown().every((w, i) => w.x === x && w.y === 45 + 75 * i), 3000, 'the stack');
  assert.deepEqual(shown().map((w) => w.y), [45, 120, 195, 270, 345, 420]);
  const [options] = notifications().map((w) => w.options);
  assert.deepEqual(
    [options.title, options.frame, options.toolbar, options.width, options.height, options.resizable, options['always-on-top'], options.show],
    ['Notification', false, false, 360, 70, false, true, false]);

  const last = shown()[5];
  await waitFor(() => last.page, 3000, 'the notification page');
  assert.equal(await last.page.locator('.title').innerText(), 'Message 7');
  assert.equal(await last.page.locator('.body').innerText(), '<b>not bold</b> <img src=x onerror="window.injected=1">');
  assert.equal(await last.page.evaluate(() => window.injected), undefined);
  await screenshot(last.page, 'notification');

  runtime.mainWindow.focused = false;
  await last.page.locator('button.show').click({ noWaitAfter: true }).catch(() => {});
  await waitFor(() => last.closed && runtime.mainWindow.focused && runtime.mainWindow.visible, 3000, '"Show"');
  await waitFor(() => shown().length === 5 && shown().every((w, i) => w.y === 45 + 75 * i), 3000, 'the rest to move up');

});

// On the injected clock, apart from the stacking above, whose moves run on the
// pages' own timers.
test('a notification closes itself ten seconds after it showed', async (t) => {
  const service = await startService(t);
  const runtime = await startClient(t, { service, clock: 'running' });
  await waitForWebApp(runtime.mainPage);
  const notifications = () => [...runtime.windows.values()].filter((w) => w.url.endsWith('/launcher/notify.html'));

  // Held still from just before it shows.
  const now = await runtime.mainPage.evaluate(() => Date.now());
  await runtime.clock.pauseAt(now + 200);
  await contentFrame(runtime).evaluate(() => window.webAppProbe.service('desktopNotify').notify('Message', 'lifetime', {}));
  await waitFor(() => notifications().length === 1 && notifications()[0].visible, 5000, 'the notification');
  const [shown] = notifications();
  await runtime.clock.runFor(9999);
  assert.equal(shown.closed, false, 'open until ten seconds');
  await runtime.clock.runFor(1);
  await waitFor(() => shown.closed, 1000, 'the notification to close at ten seconds');
});
