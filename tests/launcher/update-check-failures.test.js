'use strict';
// Update checks at start that fail: retried every second, a check without
// an answer given up after 30 seconds, and one retry chain whatever the
// network does, in headless Chromium against the stand-in service.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startService, startClient, waitForStage, waitForWebApp, consoleText, waitFor } = require('./support/client');

const UPDATE_CHECK = '/api/v1/client/desktop/updatecheck';

test('a failed check is repeated every second', async (t) => {
  const cases = [
    ['an error status', { status: 500, body: 'Internal error' }],
    ['a captive portal page', { status: 200, body: '<html><body>Sign in to the hotel network</body></html>' }],
    ['a JSON array', { status: 200, body: '[]' }],
    ['another success status', { status: 204, body: '' }],
  ];
  await Promise.all(cases.map(([name, failure]) => t.test(name, async (t) => {
    const service = await startService(t);
    service.scriptUpdateCheck(failure, failure, { status: 200, body: { current: '0.9.0' } });
    const runtime = await startClient(t, { service });
    await waitForWebApp(runtime.mainPage);
    const checks = service.requestsTo(UPDATE_CHECK);
    assert.equal(checks.length, 3);
    for (let i = 1; i < checks.length; i++) {
      const gap = checks[i].time - checks[i - 1].time;
      assert.ok(gap >= 950 && gap < 2500, `gap ${gap} ms`);
    }
    assert.equal(service.appRequests().length, 1, 'the web application loads only after a good answer');
    const handlers = await runtime.mainPage.evaluate(() => window.angular.element(document.documentElement).injector().get('updateCheck')._events.update.length);
    assert.equal(handlers, 1, 'one update handler for all checks');
  })));
});

test('a check without an answer fails after 30 seconds and is repeated', async (t) => {
  const service = await startService(t);
  service.scriptUpdateCheck({ status: 200, body: { current: '0.9.0' }, delay: 600000 }, { status: 200, body: { current: '0.9.0' } });
  const runtime = await startClient(t, { service, clock: 'running' });
  const page = runtime.mainPage;
  await waitFor(() => service.requestsTo(UPDATE_CHECK).length === 1, 10000, 'the first check');
  await waitForStage(page, 'Checking for updates');
  await runtime.clock.fastForward(29000);
  await page.waitForTimeout(300);
  assert.equal(service.requestsTo(UPDATE_CHECK).length, 1, 'no new check before the time is up');
  assert.equal(await page.locator('.loader .stage span').textContent(), 'Checking for updates');
  await runtime.clock.fastForward(1000);
  await waitForWebApp(page);
  assert.equal(service.requestsTo(UPDATE_CHECK).length, 2);
  assert.ok(consoleText(runtime).includes('Update check failed: 0'));
});

test('network flaps during a service outage leave one retry chain', async (t) => {
  const service = await startService(t);
  service.scriptUpdateCheck({ status: 503, body: 'Service unavailable' });
  const runtime = await startClient(t, { service });
  await waitFor(() => service.requestsTo(UPDATE_CHECK).length >= 2, 10000, 'the first retry');
  for (let i = 0; i < 4; i++) {
    await runtime.setOffline(true);
    await runtime.mainPage.waitForTimeout(250);
    await runtime.setOffline(false);
    await runtime.mainPage.waitForTimeout(250);
  }
  const before = service.requestsTo(UPDATE_CHECK).length;
  await runtime.mainPage.waitForTimeout(4000);
  const during = service.requestsTo(UPDATE_CHECK).length - before;
  assert.ok(during >= 3 && during <= 5, `${during} checks in 4 seconds`);
});
