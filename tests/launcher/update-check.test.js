'use strict';
// The update check's classification, download address and reporting, run
// on the real services in the launcher page.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startService, startClient, waitForWebApp, withServices, waitFor } = require('./support/client');

// Feeds answers to updateCheck.handle with a given platform and collects
// the events it triggers.
function classify(get, { answers, platform, reset }) {
  const check = get('updateCheck');
  const events = [];
  const listener = (state, details) => events.push({ state, details });
  check.bind('update', listener);
  const saved = { platform: check.platform, template: check.template, extensions: check.extensions, platforms: check.platforms };
  check.status = null;
  check.current = null;
  if (platform) check.platform = platform;
  answers.forEach((answer, i) => {
    if (reset && i > 0) check.status = null;
    check.handle(answer);
  });
  Object.assign(check, saved);
  check.unbind('update', listener);
  return events;
}

test('update check in the launcher page', async (t) => {
  const service = await startService(t);
  const runtime = await startClient(t, { service });
  const page = runtime.mainPage;
  await waitForWebApp(page);
  const web = service.origin;

  await t.test('classifies answers for version 0.9.0', async () => {
    const cases = [
      [{ current: '0.9.0' }, 2],
      [{ current: '0.9.0', minimal: '0.9.0' }, 2],
      [{ current: '0.9.1', minimal: '0.9.0' }, 1],
      [{ current: '1.0', minimal: '0.9.5' }, 0],
      [{ current: '1.0' }, 0],
      [{ current: '1.0b' }, 0],
      // The minimum alone forces an update; "current" cannot lift it.
      [{ minimal: '1.0' }, 0],
      [{ current: '0.9.0', minimal: '0.9.5' }, 0],
      [{ current: '0.8.0', minimal: '1.0b' }, 0],
      [{ minimal: '0.9.0' }, 2],
      [{ current: '0.8.0' }, 2],
      [{}, 2],
      [null, -1],
    ];
    for (const [answer, state] of cases) {
      const events = await withServices(page, classify, { answers: [answer] });
      assert.equal(events.length, 1, JSON.stringify(answer));
      assert.equal(events[0].state, state, JSON.stringify(answer));
    }
  });

  await t.test('builds the download address per platform', async () => {
    const cases = [
      ['linux', `${web}/download/vorlan-desktop-0.9.1-linux-x64.tar.gz`],
      ['darwin', `${web}/download/vorlan-desktop-0.9.1-osx-x64.zip`],
      ['win32', `${web}/download/vorlan-desktop-0.9.1-win-x64.zip`],
      ['sunos', `${web}/download/vorlan-desktop-0.9.1-sunos-x64.zip`],
    ];
    for (const [platform, address] of cases) {
      const [event] = await withServices(page, classify, { platform, answers: [{ current: '0.9.1', minimal: '0.9.0' }] });
      assert.equal(event.details.download, address.replace('x64', event.details.arch), platform);
    }
  });

  await t.test('offers no download address that is not on the web host', async () => {
    const cases = [
      { download: 'https://downloads.example.net/vorlan-%(version)s.zip' },
      { download: 'javascript:alert(1)//%(version)s' },
      { download: 'file:///etc/passwd#%(version)s' },
      { download: `${web}/download/%(missing)s.zip` },
      { current: '1.0/../../logout', download: `${web}/download/%(version)s.zip` },
      { current: '<b>1.0</b>' },
    ];
    for (const answer of cases) {
      const [event] = await withServices(page, classify, { answers: [{ current: '1.0', minimal: '0.9.0', ...answer }] });
      assert.equal(event.details.download, null, JSON.stringify(answer));
    }
  });

  await t.test('reports a repeated state once unless reset', async () => {
    assert.equal((await withServices(page, classify, { answers: [null, null] })).length, 1);
    assert.equal((await withServices(page, classify, { answers: [null, null], reset: true })).length, 2);
    assert.equal((await withServices(page, classify, { answers: [{ current: '1.0' }, { current: '1.1' }] })).length, 2);
  });

  await t.test('the timer checks again only after 12 hours', async () => {
    const checks = () => service.requestsTo('/api/v1/client/desktop/updatecheck').length;
    const before = checks();
    await withServices(page, (get) => {
      const check = get('updateCheck');
      check.timestamp = Date.now() - 43200000 + 60000;
      check.checkIfDue();
    });
    await page.waitForTimeout(300);
    assert.equal(checks(), before);
    await withServices(page, (get) => {
      const check = get('updateCheck');
      check.timestamp = Date.now() - 43200001;
      check.checkIfDue();
    });
    await waitFor(() => checks() === before + 1, 3000, 'the timed check');
  });

  await t.test('compares versions', async () => {
    const cases = [
      ['1.0', '1.0', 0],
      ['1.0', '1.0.0', -1],
      ['1.0.1', '1.0', 1],
      ['0.10', '0.9', 1],
      ['1.0b', '1.0', null],
      ['1..0', '1.0', null],
    ];
    const results = await withServices(page, (get, pairs) => pairs.map(([a, b]) => get('versionCompare')(a, b)), cases);
    results.forEach((result, i) => assert.equal(Number.isNaN(result) || result === null ? null : result, cases[i][2], cases[i].join(' vs ')));
    const options = await withServices(page, (get) => [
      get('versionCompare')('1.0', '1.0.0', { zeroExtend: true }),
      get('versionCompare')('1.0b', '1.0a', { lexicographical: true }),
    ]);
    assert.deepEqual(options, [0, 1]);
  });
});
