'use strict';
// The stand-in desktop runtime: runs the launcher package in Chromium the way
// node-webkit runs it, and records for tests what a real runtime would do
// visibly (windows, menu, addresses handed to the system browser, quitting).
const crypto = require('crypto');
const EventEmitter = require('events');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { chromium } = require('playwright-core');
const { buildPackage, extractPackage } = require('./package');
const { CredentialStore } = require('./credential-store');
const { findChromium, chromiumSwitches, chromiumVersion } = require('./chromium');
const { prepareTrustAnchors } = require('./trust-anchors');
const singleInstance = require('./single-instance');

const SHIM = fs.readFileSync(path.join(__dirname, '..', 'page', 'nw-shim.js'), 'utf8');
const SCREEN = { width: 1920, height: 1080 };
// The stand-in's "executable", beside which its credits page lies.
const EXECUTABLE = path.join(__dirname, '..', 'bin', 'vorlan-desktop.js');
const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.md': 'text/plain; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};
// Package pages may run only their own script files: no inline scripts, no eval.
const PAGE_POLICY = "script-src 'self'; object-src 'none'; base-uri 'none'";

function defaultProfileRoot() {
  return process.env.XDG_DATA_HOME || path.join(os.homedir(), '.local', 'share');
}

/** app://HOST/PATH stands at https://HOST.app.invalid/PATH, a name that no
 * network resolves: the runtime answers every request to it itself. */
function appOriginOf(host) {
  return `https://${host}.app.invalid`;
}

function toBrowserUrl(address, defaultHost) {
  const match = /^app:\/\/([^/]*)(\/.*)?$/.exec(address);
  if (!match) return address;
  return appOriginOf(match[1] || defaultHost) + (match[2] || '/');
}

function userAgentOf(template, manifest, versions) {
  if (!template) return undefined;
  return template
    .replace(/%name/g, manifest.name)
    .replace(/%ver/g, manifest.version || '')
    .replace(/%nwver/g, versions['node-webkit'])
    .replace(/%webkit_ver/g, versions.chromium)
    .replace(/%osinfo/g, `${os.type()} ${os.release()}; ${os.arch()}`);
}

class Runtime extends EventEmitter {
  /**
   * options: args (the launcher's command line), profileRoot, headless
   * (default true), offline (start without network), chromiumPath, archive
   * (a prebuilt package), log (a function for the runtime's own lines and
   * the pages' console), clock ('running' or 'paused': the pages' timers and
   * Date run on an injected clock, `runtime.clock`, that tests move on; a
   * paused one stands still from before the start page loads).
   * Resolves with the running runtime, or with {handedOver: true} when
   * another runtime already runs on this profile.
   */
  static async start(options = {}) {
    const runtime = new Runtime(options);
    const primary = await runtime.claimProfile();
    if (!primary) {
      runtime.removeExtracted();
      return { handedOver: true };
    }
    await runtime.launch();
    return runtime;
  }

  constructor(options) {
    super();
    this.args = (options.args || []).map(String);
    this.headless = options.headless !== false;
    this.startOffline = options.offline === true;
    this.clockMode = options.clock || null;
    this.log = options.log || ((line) => process.stdout.write(line + '\n'));
    const { dir, manifest } = extractPackage(options.archive || buildPackage());
    this.packageDir = dir;
    this.manifest = manifest;
    this.appHost = new URL(toBrowserUrl(manifest.main, manifest.name)).hostname.replace(/\.app\.invalid$/, '');
    this.appOrigin = appOriginOf(this.appHost);
    this.profileDir = path.join(options.profileRoot || defaultProfileRoot(), manifest.name);
    this.chromiumPath = options.chromiumPath || findChromium();
    this.token = crypto.randomBytes(16).toString('hex');
    this.credentials = new CredentialStore(this.profileDir);

    // What tests look at.
    this.windows = new Map();
    this.externalOpened = [];
    this.menuClicks = [];
    this.consoleMessages = [];
    this.openEvents = [];
    this.cacheCleared = 0;
    this.quitCalled = false;
    this.quitted = new Promise((resolve) => this.once('quit', resolve));

    this.pages = new Map(); // Playwright page -> window id
    this.nextWindowId = 1;
  }

  async claimProfile() {
    fs.mkdirSync(this.profileDir, { recursive: true, mode: 0o700 });
    fs.chmodSync(this.profileDir, 0o700);
    this.instance = await singleInstance.acquire(this.profileDir, this.args, (args) => {
      this.openEvents.push(args);
      this.dispatchToAppPages({ kind: 'app-event', event: 'open', args: [args.join(' ')] });
    });
    return this.instance !== null;
  }

  async launch() {
    const windowOptions = this.manifest.window || {};
    const extraSwitches = String(this.manifest['chromium-args'] || '').split(/\s+/).filter(Boolean);
    this.browserVersion = chromiumVersion(this.chromiumPath);
    const home = prepareTrustAnchors(this.manifest.additional_trust_anchors, path.join(this.profileDir, 'runtime-home'));
    this.context = await chromium.launchPersistentContext(this.profileDir, {
      env: home ? { ...process.env, HOME: home } : process.env,
      executablePath: this.chromiumPath,
      headless: this.headless,
      // Chromium's sandbox does not run as root: only then without it.
      chromiumSandbox: !(process.getuid && process.getuid() === 0),
      args: [...chromiumSwitches(windowOptions), ...extraSwitches],
      viewport: { width: windowOptions.width || 800, height: windowOptions.height || 600 },
      screen: SCREEN,
      userAgent: userAgentOf(this.manifest['user-agent'], this.manifest, this.versions()),
    });
    await this.context.addInitScript({ content: SHIM.replace('__VORLAN_BOOT__', JSON.stringify(this.boot())) });
    await this.context.route(`${this.appOrigin}/**`, (route) => this.serve(route));
    await this.context.route((url) => !url.href.startsWith(this.appOrigin + '/'), (route) => this.guardPackageWindow(route));
    this.context.on('page', (page) => this.adoptPage(page));
    if (this.startOffline) await this.context.setOffline(true);
    if (this.clockMode) await this.installClock();
    this.context.on('close', () => {
      if (!this.stopping) this.finish('browser closed');
    });

    const main = this.createWindow(toBrowserUrl(this.manifest.main, this.manifest.name), windowOptions);
    const page = this.context.pages()[0] || (await this.context.newPage());
    this.pages.set(page, main.id);
    this.watchPage(page);
    this.mainPage = page;
    main.page = page;
    if (!this.headless && !main.visible) this.applyVisibility(main);
    await page.goto(main.url);
  }

  async installClock() {
    const start = Date.now();
    await this.context.clock.install({ time: start });
    if (this.clockMode === 'paused') await this.context.clock.pauseAt(start + 1000);
    this.clock = this.context.clock;
  }

  versions() {
    return { node: process.versions.node, 'node-webkit': 'stand-in', chromium: this.browserVersion || 'unknown' };
  }

  boot() {
    return {
      appOrigin: this.appOrigin,
      token: this.token,
      argv: this.args,
      fullArgv: ['vorlan-desktop', ...this.args],
      manifest: this.manifest,
      packageDir: this.packageDir,
      execPath: EXECUTABLE,
      dataPath: this.profileDir,
      platform: process.platform,
      arch: process.arch,
      hostname: os.hostname(),
      osType: os.type(),
      versions: this.versions(),
    };
  }

  get mainWindow() {
    return this.windows.get(1);
  }

  get menu() {
    return this.mainWindow ? this.mainWindow.menu : null;
  }

  createWindow(url, options) {
    const id = this.nextWindowId++;
    const width = options.width || 800;
    const height = options.height || 600;
    const centred = options.position === 'center';
    const record = {
      id,
      url,
      options: JSON.parse(JSON.stringify(options)),
      visible: options.show !== false,
      focused: false,
      x: options.x !== undefined ? options.x : centred ? Math.round((SCREEN.width - width) / 2) : 0,
      y: options.y !== undefined ? options.y : centred ? Math.round((SCREEN.height - height) / 2) : 0,
      width,
      height,
      minimumSize: null,
      devTools: false,
      menu: null,
      closed: false,
      page: null,
      createdAt: Date.now(),
      history: [], // [{event: 'show' | 'hide' | 'focus' | 'moveTo' | 'close', at}]
    };
    this.windows.set(id, record);
    return record;
  }

  adoptPage(page) {
    this.watchPage(page);
    if (this.pages.has(page)) return;
    page.evaluate(() => window.name).then((name) => this.associate(page, name), () => {});
  }

  associate(page, name) {
    const match = /^__vorlan_window_(\d+)$/.exec(name || '');
    if (!match || !this.windows.has(Number(match[1]))) return undefined;
    const id = Number(match[1]);
    const record = this.windows.get(id);
    this.pages.set(page, id);
    record.page = page;
    page.setViewportSize({ width: record.width, height: record.height }).catch(() => {});
    if (record.options.nodejs === false) this.reportDocuments(page, record);
    if (record.pending) {
      record.pending = false;
      page.goto(record.url).catch(() => {});
    }
    return id;
  }

  // A window opened without an opener cannot report its documents to the
  // page that opened it: the runtime does.
  reportDocuments(page, record) {
    const report = (event) => {
      if (page.url() === 'about:blank') return;
      this.dispatchToAppPages({ kind: 'window-event', id: record.id, event, args: [null] });
    };
    page.on('framenavigated', (frame) => {
      if (frame === page.mainFrame()) report('document-start');
    });
    page.on('domcontentloaded', () => report('document-end'));
  }

  watchPage(page) {
    if (page.__vorlanWatched) return;
    page.__vorlanWatched = true;
    page.on('console', (message) => {
      const entry = { type: message.type(), text: message.text(), url: page.url() };
      this.consoleMessages.push(entry);
      this.log(`[console:${entry.type}] ${entry.text}`);
    });
    page.on('pageerror', (error) => {
      const entry = { type: 'pageerror', text: String(error && error.stack ? error.stack : error), url: page.url() };
      this.consoleMessages.push(entry);
      this.log(`[page error] ${entry.text}`);
    });
    page.on('close', () => this.pageClosed(page));
  }

  pageClosed(page) {
    const id = this.pages.get(page);
    if (id === undefined) return;
    this.pages.delete(page);
    const record = this.windows.get(id);
    record.closed = true;
    record.visible = false;
    this.dispatchToAppPages({ kind: 'window-event', id, event: 'closed' });
    if (this.pages.size === 0 && !this.stopping) this.stop('last window closed');
  }

  /** Sends a message to the page side of every open package page; resolves
   * with whether any page handled it. */
  async dispatchToAppPages(message) {
    let handled = false;
    for (const page of [...this.pages.keys()]) {
      if (page.isClosed() || !page.url().startsWith(this.appOrigin + '/')) continue;
      try {
        if (await page.evaluate((m) => window.__vorlanRuntimeDispatch && window.__vorlanRuntimeDispatch(m), message)) handled = true;
      } catch (error) {
        // The page went away meanwhile.
      }
    }
    return handled;
  }

  async serve(route) {
    const request = route.request();
    const url = new URL(request.url());
    if (url.pathname.startsWith('/.vorlan-runtime/')) return this.answerCall(route, url);
    let file;
    try {
      file = path.resolve(this.packageDir, '.' + decodeURIComponent(url.pathname));
    } catch (error) {
      return route.fulfill({ status: 400, body: 'Bad address' });
    }
    if (!file.startsWith(this.packageDir + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      return route.fulfill({ status: 404, contentType: 'text/plain', body: 'Not found' });
    }
    const type = CONTENT_TYPES[path.extname(file)] || 'application/octet-stream';
    const headers = { 'Content-Type': type, 'Cache-Control': 'no-store' };
    if (type.startsWith('text/html')) headers['Content-Security-Policy'] = PAGE_POLICY;
    return route.fulfill({ status: 200, headers, body: fs.readFileSync(file) });
  }

  async guardPackageWindow(route) {
    if (await this.stopsNavigation(route.request())) return route.abort('aborted'); // the page stays as it is
    return route.fallback();
  }

  /** Whether the runtime stops this request. Tests that answer addresses
   * off this computer themselves ask this first. */
  async stopsNavigation(request) {
    let frame = null;
    try {
      frame = request.isNavigationRequest() ? request.frame() : null;
    } catch (error) {
      frame = null;
    }
    if (!frame) return false;
    // A frame marked nwfaketop is its own top window, so nothing in it can
    // take the package's window somewhere else; Chromium's `top` cannot be
    // redefined, so the runtime refuses such navigations itself.
    if (!frame.parentFrame() && frame.url().startsWith(this.appOrigin + '/')) {
      this.log(`[runtime] refused to take a package window to ${new URL(request.url()).origin}`);
      return true;
    }
    return this.pageStopsNavigation(frame, request.url());
  }

  // A frame of a package page navigating itself: the page's "navigation"
  // event decides, as the runtime's navigation policy lets it.
  async pageStopsNavigation(frame, url) {
    const parent = frame.parentFrame();
    if (!parent || parent.parentFrame() || !parent.url().startsWith(this.appOrigin + '/')) return false;
    try {
      const element = await frame.frameElement();
      return await element.evaluate((el, address) => !!(window.__vorlanRuntimeDispatch
        && window.__vorlanRuntimeDispatch({ kind: 'navigation', frame: el, url: address })), url);
    } catch (error) {
      return false; // the page or the frame went away meanwhile
    }
  }

  // Calls from the page side: only from top-level package pages of this
  // runtime, which alone know the token.
  async answerCall(route, url) {
    const request = route.request();
    let frame;
    try {
      frame = request.frame();
    } catch (error) {
      frame = null;
    }
    // A new window's frame may still read about:blank while its first
    // document starts; the referrer names the document then.
    const referer = (await request.headerValue('referer')) || '';
    const onAppOrigin = (address) => address.startsWith(this.appOrigin + '/');
    const fromPackagePage = frame && !frame.parentFrame() && (onAppOrigin(frame.url()) || onAppOrigin(referer));
    if (url.pathname !== `/.vorlan-runtime/${this.token}` || request.method() !== 'POST' || !fromPackagePage) {
      return route.fulfill({ status: 403, body: 'Forbidden' });
    }
    let reply;
    try {
      const { fn, args } = JSON.parse(request.postData() || '{}');
      reply = { result: this.runCall(frame.page(), String(fn), Array.isArray(args) ? args : []) };
    } catch (error) {
      reply = { error: { message: error.message, code: error.code } };
    }
    if (reply.result === undefined) reply.result = null;
    return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(reply) });
  }

  windowFor(id) {
    const record = this.windows.get(Number(id));
    if (!record) throw new Error(`no window ${id}`);
    return record;
  }

  runCall(page, fn, args) {
    if (fn.startsWith('window.') && fn !== 'window.self' && fn !== 'window.create') {
      this.windowFor(args[0]).history.push({ event: fn.slice('window.'.length), at: Date.now() });
    }
    switch (fn) {
      case 'window.self': {
        const known = this.pages.get(page);
        const id = known !== undefined ? known : this.associate(page, args[0]);
        const record = this.windows.get(id);
        return { id, nodejs: !record || record.options.nodejs !== false };
      }
      case 'window.create': {
        const record = this.createWindow(toBrowserUrl(String(args[0]), this.appHost), args[1] || {});
        record.pending = true;
        return { id: record.id, name: `__vorlan_window_${record.id}`, url: record.url };
      }
      case 'window.show':
      case 'window.hide': {
        const record = this.windowFor(args[0]);
        record.visible = fn === 'window.show';
        this.applyVisibility(record);
        return null;
      }
      case 'window.focus':
        this.windowFor(args[0]).focused = true;
        return null;
      case 'window.blur':
        this.windowFor(args[0]).focused = false;
        return null;
      case 'window.setMinimumSize':
        this.windowFor(args[0]).minimumSize = { width: args[1], height: args[2] };
        return null;
      case 'window.moveTo':
        Object.assign(this.windowFor(args[0]), { x: args[1], y: args[2] });
        return null;
      case 'window.resizeTo':
        Object.assign(this.windowFor(args[0]), { width: args[1], height: args[2] });
        return null;
      case 'window.showDevTools':
        this.windowFor(args[0]).devTools = true;
        return null;
      case 'window.closeDevTools':
        this.windowFor(args[0]).devTools = false;
        return null;
      case 'window.maximize':
      case 'window.minimize':
      case 'window.restore':
        this.windowFor(args[0]).state = fn.slice('window.'.length);
        return null;
      case 'window.setMenu':
        this.windowFor(args[0]).menu = args[1];
        return null;
      case 'window.close':
        this.closeWindow(this.windowFor(args[0]));
        return null;
      case 'app.quit':
        this.quitCalled = true;
        setImmediate(() => this.stop('quit'));
        return null;
      case 'app.clearCache':
        this.cacheCleared++;
        this.clearBrowserCache(page);
        return null;
      case 'shell.openExternal':
        this.externalOpened.push(String(args[0]));
        this.log(`[shell] open externally: ${args[0]}`);
        return null;
      case 'fs.readFileSync':
        return { base64: fs.readFileSync(String(args[0])).toString('base64') };
      case 'fs.existsSync':
        return fs.existsSync(String(args[0]));
      case 'credentials.get':
        return this.credentials.get(String(args[0]));
      case 'credentials.set':
        this.credentials.set(String(args[0]), String(args[1]));
        return null;
      case 'credentials.remove':
        this.credentials.remove(String(args[0]));
        return null;
      case 'credentials.clear':
        this.credentials.clear();
        return null;
      default:
        throw new Error(`unknown runtime call ${fn}`);
    }
  }

  // One DevTools session per page, kept for the page's life: detaching a
  // session that used the network domain would undo the offline emulation.
  cdp(page) {
    if (!page.__vorlanCdp) page.__vorlanCdp = this.context.newCDPSession(page);
    return page.__vorlanCdp;
  }

  clearBrowserCache(page) {
    this.cdp(page).then((session) => session.send('Network.clearBrowserCache')).catch(() => {});
  }

  // Headed runs show hidden windows minimised, as far as Chromium lets a
  // driver hide a window.
  applyVisibility(record) {
    const page = record.id === 1 ? this.mainPage || this.context.pages()[0] : record.page;
    if (this.headless || !page) return;
    this.cdp(page).then(async (session) => {
      const { windowId } = await session.send('Browser.getWindowForTarget');
      await session.send('Browser.setWindowBounds', { windowId, bounds: { windowState: record.visible ? 'normal' : 'minimized' } });
    }).catch(() => {});
  }

  closeWindow(record) {
    record.closed = true;
    record.visible = false;
    const page = [...this.pages.entries()].find(([, id]) => id === record.id);
    if (page) page[0].close().catch(() => {});
  }

  // ---- what tests do as the user would

  /** The user closes a window with its close button. */
  async requestClose(id = 1) {
    const record = this.windowFor(id);
    if (record.closed) return;
    const handled = await this.dispatchToAppPages({ kind: 'close-request', id: record.id });
    if (!handled) this.closeWindow(record);
  }

  /** The computer loses or regains its network. */
  async setOffline(offline) {
    await this.context.setOffline(offline);
  }

  /** The user picks a menu item of the main window by its labels. */
  async clickMenuItem(labels) {
    let items = this.menu || [];
    let item = null;
    for (const label of labels) {
      item = items.find((candidate) => candidate.label === label);
      if (!item) throw new Error(`no menu item ${labels.join(' > ')}`);
      items = item.submenu || [];
    }
    this.menuClicks.push(labels);
    const handled = await this.dispatchToAppPages({ kind: 'menu-click', itemId: item.id });
    if (!handled) throw new Error(`menu item ${labels.join(' > ')} is disabled`);
  }

  async stop(reason = 'stopped') {
    if (this.stopping) return this.stopping;
    this.stopping = (async () => {
      try {
        await this.context.close();
      } catch (error) {
        // already gone
      }
      this.finish(reason);
    })();
    return this.stopping;
  }

  finish(reason) {
    if (this.finished) return;
    this.finished = true;
    if (this.instance) this.instance.close();
    this.removeExtracted();
    this.log(`[runtime] ${reason}`);
    this.emit('quit', reason);
  }

  removeExtracted() {
    fs.rmSync(this.packageDir, { recursive: true, force: true });
  }
}

module.exports = { Runtime };
