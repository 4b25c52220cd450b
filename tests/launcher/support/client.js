'use strict';
// Starts the desktop client in the stand-in runtime against a stand-in
// service for one test, and cleans both up afterwards.
const fs = require('fs');
const os = require('os');
const path = require('path');
const { Runtime } = require('../../../runtime/lib/runtime');
const { buildPackage } = require('../../../runtime/lib/package');
const { StandInService } = require('../../../runtime/service/stand-in-service');

const ARTIFACTS = path.resolve(__dirname, '..', '..', 'artifacts', 'launcher');
let archive = null;
const running = new WeakMap(); // test context -> its running clients

function runningIn(t) {
  if (!running.has(t)) running.set(t, new Set());
  return running.get(t);
}

// Removed after the test's clients have stopped: Chromium writes its
// profile until it has exited.
function temporaryDir(t, prefix) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  t.after(async () => {
    await Promise.all([...runningIn(t)].map((runtime) => runtime.stop()));
    fs.rmSync(dir, { recursive: true, force: true, maxRetries: 10 });
  });
  return dir;
}

async function startService(t) {
  const service = await new StandInService().start();
  t.after(() => service.stop());
  return service;
}

/** options: service, args, profileRoot, offline, clock ('running' or
 * 'paused', see Runtime.start), archive (another package), withServiceFile
 * (default true: --vorlan=FILE naming the service's addresses). */
async function startClient(t, options = {}) {
  archive = archive || buildPackage();
  const args = [...(options.args || [])];
  if (options.service && options.withServiceFile !== false) {
    const file = path.join(temporaryDir(t, 'vorlan-service-'), 'vorlan.json');
    args.push(`--vorlan=${options.service.writeServiceFile(file)}`);
  }
  const runtime = await Runtime.start({
    args,
    archive: options.archive || archive,
    offline: options.offline,
    clock: options.clock,
    profileRoot: options.profileRoot || temporaryDir(t, 'vorlan-profile-'),
    log: process.env.VORLAN_TEST_LOG ? (line) => process.stderr.write(line + '\n') : () => {},
  });
  if (!runtime.handedOver) {
    runningIn(t).add(runtime);
    runtime.once('quit', () => runningIn(t).delete(runtime));
    t.after(() => runtime.stop());
  }
  return runtime;
}

async function screenshot(page, name) {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  const file = path.join(ARTIFACTS, `${name}.png`);
  await page.screenshot({ path: file });
  return file;
}

function stageText(page) {
  return page.locator('.loader .stage').innerText();
}

async function waitForStage(page, text, timeout = 10000) {
  await page.locator('.loader .stage span', { hasText: text }).waitFor({ timeout });
}

/** Resolves once the web application shows in the content frame. */
async function waitForWebApp(page, timeout = 15000) {
  await page.waitForSelector('body.released', { timeout });
  await page.frameLocator('#main').locator('h1', { hasText: 'Vorlan' }).waitFor({ timeout });
}

function consoleText(runtime) {
  return runtime.consoleMessages.map((message) => message.text);
}

async function waitFor(predicate, timeout = 10000, what = 'condition') {
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    if (await predicate()) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`timed out waiting for ${what}`);
}

/** Runs fn(get, arg) in the launcher page, get(name) giving its AngularJS
 * services; resolves with fn's (serialisable) result. */
function withServices(page, fn, arg) {
  const get = "(name) => window.angular.element(document.documentElement).injector().get(name)";
  return page.evaluate(`(${fn})(${get}, ${JSON.stringify(arg === undefined ? null : arg)})`);
}

module.exports = {
  startService,
  startClient,
  screenshot,
  stageText,
  waitForStage,
  waitForWebApp,
  consoleText,
  waitFor,
  withServices,
  temporaryDir,
};

/** Answers requests to the service's remote hosts (below the first service
 * domain) with a small page, and refuses every other address off this
 * computer: tests reach no real network. */
async function routeRemoteHosts(runtime, serviceDomain) {
  await runtime.context.route(/^(https?|wss?):\/\/(?!127\.0\.0\.1[:/]|localhost[:/]|[^/]*\.app\.invalid[:/])/, async (route) => {
    if (await runtime.stopsNavigation(route.request())) return route.abort('aborted');
    const url = new URL(route.request().url());
    if (url.protocol === 'https:' && url.hostname.endsWith('.' + serviceDomain)) {
      return route.fulfill({ contentType: 'text/html', body: `<!DOCTYPE html><title>${url.hostname}</title><h1>Remote page</h1>` });
    }
    return route.abort('addressunreachable');
  });
}

module.exports.routeRemoteHosts = routeRemoteHosts;
