'use strict';
// The launcher's features inside the web application: the settings panel
// with the H.265 switch, the screen source, the plugin's origin rule, and
// the kept sign-in across a restart.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const {
  startService, startClient, waitForWebApp, waitFor, screenshot, consoleText, temporaryDir, withServices,
} = require('./support/client');

function contentFrame(runtime) {
  return runtime.mainPage.frame({ name: 'main' });
}

function probe(runtime, fn, arg) {
  return contentFrame(runtime).evaluate(`(${fn})(window.webAppProbe, ${JSON.stringify(arg === undefined ? null : arg)})`);
}

test('the settings panel and the H.265 switch (interface 1.1)', async (t) => {
  const service = await startService(t);
  const runtime = await startClient(t, { service });
  await waitForWebApp(runtime.mainPage);
  const frame = runtime.mainPage.frameLocator('#main');
  const panel = frame.locator('fieldset.vorlan-desktop-settings');
  await panel.waitFor();
  assert.equal(await panel.locator('legend').innerText(), 'Vorlan Desktop');
  assert.deepEqual(await panel.locator('.vorlan-desktop-settings-rows > tbody > tr > th').allInnerTexts(), ['Version', 'Server', 'Details']);
  assert.equal(await panel.locator('.vorlan-desktop-version').innerText(), `0.9.0 ${process.platform} ${process.arch}`);
  assert.equal(await panel.locator('.vorlan-desktop-server').innerText(), `${service.origin}/?app=1`);
  assert.ok((await panel.locator('.vorlan-desktop-details tr').count()) >= 2);
  assert.equal((await panel.locator('label.vorlan-desktop-h265').innerText()).trim(), 'Enable H.265 video codec');
  await panel.scrollIntoViewIfNeeded();
  await screenshot(runtime.mainPage, 'settings-panel');

  const refresh = () => probe(runtime, (p) => p.refresh());
  assert.deepEqual(await refresh(), { constraints: [], videoSendCodec: 'VP8/90000' });
  await panel.locator('input[type=checkbox]').check();
  assert.equal(await probe(runtime, (p) => p.h265()), true);
  for (let i = 0; i < 2; i++) {
    assert.deepEqual(await refresh(), { constraints: [['pc', 'vorlanEnableH265Codec', true]], videoSendCodec: 'H265/90000' });
  }
  await panel.locator('input[type=checkbox]').uncheck();
  assert.deepEqual(await refresh(), { constraints: [], videoSendCodec: 'VP8/90000' });

  await t.test('"chooseDesktopMedia" gives the screen; other calls never settle', async () => {
    const results = await probe(runtime, (p) => {
      const extension = p.service('chromeExtension');
      const outcome = (promise) => new Promise((resolve) => {
        promise.then((value) => resolve(['resolved', value]), (error) => resolve(['rejected', String(error)]));
        setTimeout(() => resolve(['pending']), 300);
      });
      return Promise.all([
        outcome(extension.call({ Type: 'Action', Action: 'chooseDesktopMedia' })),
        outcome(extension.call({ Type: 'Action', Action: 'somethingElse' })),
        outcome(extension.call({ Type: 'Query' })),
      ]).then((list) => ({ available: extension.available, list }));
    });
    assert.deepEqual(results, { available: true, list: [['resolved', 'screen'], ['pending'], ['pending']] });
  });

  await t.test('the web application cannot take the launcher window elsewhere', async () => {
    await contentFrame(runtime).evaluate((url) => { window.top.location.href = url; }, service.origin + '/');
    await runtime.mainPage.waitForTimeout(500);
    assert.match(runtime.mainPage.url(), /\/launcher\/index\.html$/);
    assert.equal(await runtime.mainPage.locator('body.released').count(), 1);
  });

  await t.test('the plugin reaches only documents of the web application\'s origin', async () => {
    assert.equal(await probe(runtime, (p) => typeof p.extraAuthData().clientsecret), 'string');
    // The frame's own navigations stay on the web application's origin: a
    // redirect of the service brings another origin's document in.
    const foreign = service.origin.replace('127.0.0.1', 'localhost') + '/?app=1';
    service.redirects['/moved'] = foreign;
    await contentFrame(runtime).evaluate((url) => { window.location.href = url; }, service.origin + '/moved');
    await waitFor(() => contentFrame(runtime).url() === foreign, 5000, 'the foreign document');
    await contentFrame(runtime).waitForLoadState('domcontentloaded');
    await contentFrame(runtime).locator('h1').waitFor();
    assert.deepEqual(await probe(runtime, (p) => [typeof window.externalPlugin, p.extraAuthData()]), ['undefined', null]);
  });
});

test('the hidden corner switches debugging on', async (t) => {
  const service = await startService(t);
  const runtime = await startClient(t, { service });
  await waitForWebApp(runtime.mainPage);
  assert.equal(runtime.mainWindow.devTools, false);
  await runtime.mainPage.mouse.click(5, runtime.mainWindow.height - 5);
  await waitFor(() => runtime.mainWindow.devTools, 3000, 'the developer tools');
  assert.deepEqual(await probe(runtime, (p) => p.debugCalls), [true]);
  assert.ok(consoleText(runtime).includes('Debug mode: true'));
});

test('interface 1.0 gets no H.265 constraint', async (t) => {
  const service = await startService(t);
  service.webApp.apiversion = '1.0';
  const runtime = await startClient(t, { service });
  await waitForWebApp(runtime.mainPage);
  await probe(runtime, (p) => p.setH265(true));
  assert.deepEqual(await probe(runtime, (p) => p.refresh()), { constraints: [], videoSendCodec: 'VP8/90000' });
  assert.ok(consoleText(runtime).includes('Server inject api version: 1.0'));
});

test('stay signed in: token, restart, sign-in with the token, and off again', async (t) => {
  const service = await startService(t);
  const profileRoot = temporaryDir(t, 'vorlan-profile-');
  const credentialsFile = path.join(profileRoot, 'vorlanwebcaller', 'credentials.json');
  const credentials = () => JSON.parse(fs.readFileSync(credentialsFile, 'utf8'));
  const tokenRequests = () => service.requestsTo('/api/v1/auth/users/apptoken/');
  const accessToken = 'access-token-from-sign-in-8d21';
  const runs = [];

  const first = await startClient(t, { service, profileRoot });
  runs.push(first);
  await waitForWebApp(first.mainPage);
  await first.clickMenuItem(['Preferences', 'Stay signed in']);
  service.accountAnswers['users/apptoken/'].delay = 400;
  await probe(first, (p, token) => { p.authorize({ access: { access_token: token } }); p.authorize({ access: { access_token: token } }); }, accessToken);
  await waitFor(() => credentials().apptoken, 5000, 'the token');
  assert.equal(tokenRequests().length, 1, 'a second request while one is pending is ignored');
  const [request] = tokenRequests();
  const secret = credentials().clientsecret;
  const id = await first.mainPage.evaluate(() => JSON.parse(window.localStorage.getItem('vorlan-desktop-config')).id);
  assert.deepEqual(request.form, {
    access_token: accessToken,
    application_id: id,
    application_name: 'Vorlan Desktop',
    client_id: 'vorlan-desktop',
    client_secret: secret,
  });
  assert.equal(request.headers['content-type'], 'application/x-www-form-urlencoded');
  assert.equal(request.headers['x-vorlan-client-id'], 'vorlan-desktop');
  assert.equal(request.headers['x-vorlan-client-secret'], secret);
  assert.deepEqual(JSON.parse(credentials().apptoken), { application_token: 'apptoken-from-stand-in-3f9a' });
  const lines = consoleText(first);
  for (const line of ['Detected Vorlan plugin', 'Vorlan account authorized', 'Received apptoken.',
    'Refresh of apptoken while we already have one. Ignored.']) {
    assert.ok(lines.includes(line), line);
  }
  for (const other of service.requests.filter((r) => !r.path.startsWith('/api/v1/auth/') && !r.path.startsWith('/api/v1/account/'))) {
    assert.equal(other.headers['x-vorlan-client-secret'], undefined, `no secret to ${other.path}`);
  }
  await first.stop();

  const second = await startClient(t, { service, profileRoot });
  runs.push(second);
  await waitForWebApp(second.mainPage);
  await probe(second, (p) => p.preflight());
  await waitFor(() => consoleText(second).includes('Auth conjure successfull.'), 5000, 'the conjure');
  const [refresh] = service.requestsTo('/api/v1/auth/users/apptoken/refresh');
  assert.deepEqual(refresh.form, { application_token: 'apptoken-from-stand-in-3f9a', client_id: 'vorlan-desktop', client_secret: secret });
  const [conjure] = service.requestsTo('/api/v1/account/auth/conjure');
  assert.deepEqual(conjure.form, { refresh_token: 'refresh-after-refresh-d44e', access_token: 'access-after-refresh-71c2' });
  assert.equal(conjure.headers['x-vorlan-client-secret'], secret);
  for (const line of ['Vorlan account preflight', 'Login with apptoken successfull.', 'Conjuring auth ...']) {
    assert.ok(consoleText(second).includes(line), line);
  }

  await second.clickMenuItem(['Preferences', 'Stay signed in']);
  await waitFor(() => !credentials().apptoken, 3000, 'the token to go');
  assert.ok(consoleText(second).includes('Clearing apptoken data.'));

  const secrets = [secret, accessToken, 'apptoken-from-stand-in-3f9a', 'access-after-refresh-71c2', 'refresh-after-refresh-d44e'];
  for (const run of runs) {
    for (const value of secrets) {
      assert.equal(consoleText(run).find((line) => line.includes(value)), undefined, 'a secret appears in the console');
    }
  }
});

test('a token after a sign-in; a refused sign-in with it clears it and logs no answer values', async (t) => {
  const service = await startService(t);
  const runtime = await startClient(t, { service });
  await waitForWebApp(runtime.mainPage);
  await probe(runtime, (p) => p.authorize({ access: { access_token: 'access-1' } }));
  await runtime.mainPage.waitForTimeout(300);
  assert.equal(service.requestsTo('/api/v1/auth/users/apptoken/').length, 0, 'no token without "Stay signed in"');
  // Switching it on after a sign-in asks for a token at once.
  await runtime.clickMenuItem(['Preferences', 'Stay signed in']);
  await waitFor(() => consoleText(runtime).includes('Received apptoken.'), 5000, 'the token');
  assert.equal(service.requestsTo('/api/v1/auth/users/apptoken/')[0].form.access_token, 'access-1');
  service.accountAnswers['users/apptoken/refresh'] = { status: 200, body: { success: false, access_token: 'leaked-value-0b7e' } };
  await probe(runtime, (p) => p.preflight());
  await waitFor(() => consoleText(runtime).some((line) => line.startsWith('Login with apptoken failed')), 5000, 'the failure');
  assert.ok(consoleText(runtime).includes('Login with apptoken failed (status 200, fields: success, access_token)'));
  assert.equal(consoleText(runtime).find((line) => line.includes('leaked-value-0b7e')), undefined);
  const token = await runtime.mainPage.evaluate(() => window.angular.element(document.documentElement).injector().get('config').get('apptoken', null));
  assert.equal(token, null);
});

test('kept sign-in requests: no redirects, no stale answers', async (t) => {
  const service = await startService(t);
  const runtime = await startClient(t, { service });
  const page = runtime.mainPage;
  await waitForWebApp(page);
  const idle = () => waitFor(() => withServices(page, (get) => get('$http').pendingRequests.length === 0), 5000, 'the requests');
  const storedToken = () => withServices(page, (get) => get('config').get('apptoken', null));
  const storeToken = (token) => withServices(page, (get, value) => get('config').set('apptoken', { application_token: value }), token);
  await runtime.clickMenuItem(['Preferences', 'Stay signed in']);

  await t.test('a request carrying the client secret fails on a redirect, wherever it points', async () => {
    const elsewhere = service.origin.replace('127.0.0.1', 'localhost') + '/collect/';
    service.accountAnswers['users/apptoken/'] = { status: 307, headers: { Location: elsewhere + 'apptoken' }, body: {} };
    service.accountAnswers['users/apptoken/refresh'] = { status: 302, headers: { Location: elsewhere + 'refresh' }, body: {} };
    await probe(runtime, (p) => p.authorize({ access: { access_token: 'access-redirected' } }));
    await waitFor(() => service.requestsTo('/api/v1/auth/users/apptoken/').length === 1, 5000, 'the token request');
    await idle();
    await storeToken('apptoken-redirected');
    await probe(runtime, (p) => p.preflight());
    await waitFor(() => consoleText(runtime).some((line) => line.startsWith('Login with apptoken failed')), 5000, 'the failed sign-in');
    assert.deepEqual(service.requests.filter((request) => request.path.startsWith('/collect/')), []);
    assert.equal(consoleText(runtime).filter((line) => line === 'Refused to follow a redirect of a request to the auth or account API.').length, 2);
    assert.equal(await storedToken(), null);
  });

  await t.test('answers to a request no longer in use are ignored', async () => {
    service.accountAnswers['users/apptoken/'] = { status: 200, delay: 500, body: { success: true, application_token: 'apptoken-stale-51e0' } };
    service.accountAnswers['users/apptoken/refresh'] = { status: 200, delay: 500, body: { success: true, access_token: 'access-stale', refresh_token: 'refresh-stale' } };
    // The token request, then "Stay signed in" switched off before the answer.
    const tokenRequests = service.requestsTo('/api/v1/auth/users/apptoken/').length;
    await probe(runtime, (p) => p.authorize({ access: { access_token: 'access-3' } }));
    await waitFor(() => service.requestsTo('/api/v1/auth/users/apptoken/').length === tokenRequests + 1, 5000, 'the token request');
    await runtime.clickMenuItem(['Preferences', 'Stay signed in']);
    await idle();
    assert.equal(await storedToken(), null, 'the stale token is not stored');
    assert.ok(!consoleText(runtime).includes('Received apptoken.'));

    // A sign-in with a token, and the token cleared before the answer.
    await runtime.clickMenuItem(['Preferences', 'Stay signed in']);
    await idle();
    await withServices(page, (get) => get('vorlanWebRTCPluginBridge').clearApptoken());
    await storeToken('apptoken-kept-9a4c');
    await probe(runtime, (p) => p.preflight());
    await waitFor(() => service.requestsTo('/api/v1/auth/users/apptoken/refresh').length === 2, 5000, 'the refresh');
    await withServices(page, (get) => get('vorlanWebRTCPluginBridge').clearApptoken());
    await idle();
    await page.waitForTimeout(100);
    assert.ok(!consoleText(runtime).includes('Login with apptoken successfull.'));
    assert.equal(service.requestsTo('/api/v1/account/auth/conjure').length, 0);
  });
});
