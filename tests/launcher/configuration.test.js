'use strict';
// The stored configuration, the client identity and its credentials, and
// the command-line options, across real restarts of the client.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const {
  startService, startClient, waitForWebApp, consoleText, temporaryDir, withServices, screenshot,
} = require('./support/client');

const STORAGE_KEY = 'vorlan-desktop-config';

function readRecord(page) {
  return page.evaluate((key) => JSON.parse(window.localStorage.getItem(key)), STORAGE_KEY);
}

function credentialsOf(profileRoot) {
  const file = path.join(profileRoot, 'vorlanwebcaller', 'credentials.json');
  return { file, values: JSON.parse(fs.readFileSync(file, 'utf8')), mode: fs.statSync(file).mode & 0o777 };
}

function assertNoneContains(lines, secrets) {
  for (const secret of secrets) {
    const found = lines.find((line) => line.includes(secret));
    assert.equal(found, undefined, 'a secret appears in the console');
  }
}

test('a restart keeps the id and the client secret', async (t) => {
  const service = await startService(t);
  const profileRoot = temporaryDir(t, 'vorlan-profile-');

  const first = await startClient(t, { service, profileRoot });
  await waitForWebApp(first.mainPage);
  const record = await readRecord(first.mainPage);
  assert.equal(record.version, '3');
  assert.equal(record.clientid, 'vorlan-desktop');
  assert.equal(record['settings.staySignedIn'], false);
  assert.match(record.id, /^.+-linux-[0-9a-f]{32}$/);
  assert.equal(record.clientsecret, undefined, 'the secret stays out of the record');
  const credentials = credentialsOf(profileRoot);
  assert.match(credentials.values.clientsecret, /^[0-9a-f]{64}$/);
  assert.equal(credentials.mode, 0o600);
  assert.equal(fs.statSync(path.dirname(credentials.file)).mode & 0o777, 0o700);
  assert.ok(consoleText(first).includes('Created new client secret.'));
  await first.stop();

  const second = await startClient(t, { service, profileRoot });
  await waitForWebApp(second.mainPage);
  assert.equal((await readRecord(second.mainPage)).id, record.id);
  assert.equal(credentialsOf(profileRoot).values.clientsecret, credentials.values.clientsecret);
  assert.equal(await withServices(second.mainPage, (get) => get('config').get('clientsecret')), credentials.values.clientsecret);
  const lines = consoleText(second);
  assert.ok(!lines.includes('Created new application id.'));
  assert.ok(!lines.includes('Created new client secret.'));
  assertNoneContains([...consoleText(first), ...lines], [credentials.values.clientsecret]);
});

test('a record of an earlier version is migrated, credentials into the protected store', async (t) => {
  const service = await startService(t);
  const profileRoot = temporaryDir(t, 'vorlan-profile-');
  const secret = 'a1'.repeat(32);
  const token = 'apptoken-' + 'b2'.repeat(16);

  const first = await startClient(t, { service, profileRoot });
  await waitForWebApp(first.mainPage);
  await first.mainPage.evaluate(([key, value]) => window.localStorage.setItem(key, JSON.stringify(value)), [STORAGE_KEY, {
    version: '2',
    id: 'old-host-win32-00112233445566778899aabbccddeeff',
    clientid: 'vorlan-desktop-beta',
    'settings.staySignedIn': true,
    clientsecret: secret,
    apptoken: { application_token: token },
  }]);
  await first.stop();
  fs.rmSync(credentialsOf(profileRoot).file);

  const second = await startClient(t, { service, profileRoot });
  await waitForWebApp(second.mainPage);
  const record = await readRecord(second.mainPage);
  assert.deepEqual(record, {
    version: '3',
    id: 'old-host-win32-00112233445566778899aabbccddeeff',
    clientid: 'vorlan-desktop',
    'settings.staySignedIn': false,
  });
  const credentials = credentialsOf(profileRoot);
  assert.equal(credentials.values.clientsecret, secret);
  assert.deepEqual(JSON.parse(credentials.values.apptoken), { application_token: token });
  assert.equal(credentials.mode, 0o600);
  const seen = await withServices(second.mainPage, (get) => [get('config').get('clientsecret'), get('config').get('apptoken')]);
  assert.deepEqual(seen, [secret, { application_token: token }]);
  const lines = consoleText(second);
  assert.ok(lines.includes('Updating stored configuration. 2 3'));
  assert.ok(!lines.includes('Created new client secret.'));
  assertNoneContains(lines, [secret, token]);
});

test('a damaged credentials file gives a new identity, like a damaged record', async (t) => {
  const service = await startService(t);
  const profileRoot = temporaryDir(t, 'vorlan-profile-');
  const first = await startClient(t, { service, profileRoot });
  await waitForWebApp(first.mainPage);
  const { id } = await readRecord(first.mainPage);
  const { file, values } = credentialsOf(profileRoot);
  await first.stop();
  const damaged = JSON.stringify(values).slice(0, -9);
  fs.writeFileSync(file, damaged);

  const second = await startClient(t, { service, profileRoot });
  await waitForWebApp(second.mainPage);
  const record = await readRecord(second.mainPage);
  assert.match(record.id, /^.+-linux-[0-9a-f]{32}$/);
  assert.notEqual(record.id, id, 'a new application id');
  const credentials = credentialsOf(profileRoot);
  assert.match(credentials.values.clientsecret, /^[0-9a-f]{64}$/);
  assert.notEqual(credentials.values.clientsecret, values.clientsecret, 'a new client secret');
  assert.equal(credentials.mode, 0o600);
  const lines = consoleText(second);
  for (const line of ['The protected store could not be read: a new client identity is made.',
    'Created new application id.', 'Created new client secret.']) {
    assert.ok(lines.includes(line), line);
  }
  assertNoneContains(lines, [values.clientsecret, values.clientsecret.slice(0, 16), damaged]);
});

test('set and del', async (t) => {
  const service = await startService(t);
  const runtime = await startClient(t, { service });
  await waitForWebApp(runtime.mainPage);
  const result = await withServices(runtime.mainPage, (get) => {
    const config = get('config');
    const events = [];
    ['set', 'del', 'store'].forEach((name) => config.bind(name, (...args) => events.push([name, ...args])));
    const seen = () => events.splice(0);
    config.set('clientid', config.get('clientid'));
    const unchanged = seen();
    config.set('settings.staySignedIn', true, true);
    const withoutStore = seen();
    config.del('missing');
    const missing = seen();
    config.del('settings.staySignedIn');
    const deleted = seen();
    return { unchanged, withoutStore, missing, deleted };
  });
  assert.deepEqual(result, {
    unchanged: [],
    withoutStore: [['set', 'settings.staySignedIn', true]],
    missing: [],
    deleted: [['del', 'settings.staySignedIn'], ['store']],
  });
});

test('--vorlan files and --debug', async (t) => {
  const service = await startService(t);
  const dir = temporaryDir(t, 'vorlan-files-');
  const unused = path.join(dir, 'unused.json');
  fs.writeFileSync(unused, JSON.stringify({ ...service.serviceObject(), appUrl: 'http://127.0.0.1:9/?app=1' }));
  // A name with "=" in it is taken whole.
  const chosen = service.writeServiceFile(path.join(dir, 'stage=local.json'));
  const runtime = await startClient(t, { service, withServiceFile: false, args: [`--vorlan=${unused}`, `--vorlan=${chosen}`, '--debug'] });
  await waitForWebApp(runtime.mainPage);
  assert.deepEqual(await withServices(runtime.mainPage, (get) => get('config').vorlan), service.serviceObject());
  assert.equal(runtime.mainWindow.devTools, true);
  assert.ok(consoleText(runtime).includes('Enabled developer tools as --debug was given.'));
  // The web application is told once it has loaded.
  assert.ok(consoleText(runtime).includes('Debug mode: true'));
});

test('a --vorlan file that cannot be loaded shows why and lets the user quit', async (t) => {
  const dir = temporaryDir(t, 'vorlan-files-');
  const cases = [
    ['invalid JSON', 'broken=file.json', '{"appUrl": ', /could not be loaded/],
    ['no JSON object', 'array.json', '[1, 2]', /does not hold a JSON object/],
    ['a missing file', 'missing.json', null, /could not be loaded: ENOENT/],
    ['no web application address', 'empty.json', '{}', /does not give the web application's address \(appUrl\)/],
    ['an address that is not a web address', 'relative.json', '{"appUrl": "web/?app=1"}', /does not give the web application's address/],
  ];
  for (const [name, file, content, reason] of cases) {
    await t.test(name, async (t) => {
      const target = path.join(dir, file);
      if (content !== null) fs.writeFileSync(target, content);
      const runtime = await startClient(t, { args: [`--vorlan=${target}`] });
      const page = runtime.mainPage;
      const panel = page.locator('#startup-failure');
      await panel.waitFor({ state: 'visible' });
      assert.equal(runtime.mainWindow.visible, true);
      const text = await panel.innerText();
      assert.match(text, /Vorlan Desktop could not start\./);
      assert.match(text, reason);
      assert.ok(text.includes(target), 'the whole file name is shown');
      assert.equal(await page.locator('.loader').isVisible(), false);
      if (name === 'invalid JSON') await screenshot(page, 'start-up-failure');
      if (name === 'no web application address') await screenshot(page, 'start-up-failure-no-address');
      // Quitting closes the page under the click.
      await panel.locator('button', { hasText: 'Quit' }).click({ noWaitAfter: true }).catch(() => {});
      await runtime.quitted;
      assert.equal(runtime.quitCalled, true);
    });
  }
});
