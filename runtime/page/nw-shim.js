// The page side of the stand-in runtime. The runtime injects this script at
// the start of every document of its browser, before the document's own
// scripts, with the start-up values in `boot`.
//
// - Top-level pages of the application package (the "app" origin) get what
//   node-webkit gives its pages: `require` with the GUI module ("nw.gui")
//   and the Node.js modules fs, crypto, os, util and path, `process`, and the
//   runtime's protected credential store ("credential-store").
// - Frames report their document start and end to the page holding them
//   (the Window events "document-start" and "document-end"); a frame with
//   `nwdisable` gets no runtime access, and `nwfaketop` makes it its own
//   parent.
// - Windows opened through the runtime report their documents to the page
//   that opened them.
// Everything that needs the runtime itself goes through a synchronous call
// to a private address of the app origin that only the runtime answers.
(function (boot) {
  'use strict';

  var HOOK = '__vorlanRuntimeDocument';
  var DISPATCH = '__vorlanRuntimeDispatch';
  var NativeXHR = window.XMLHttpRequest;
  var nativeOpen = window.open;
  var isAppOrigin = location.origin === boot.appOrigin;
  var isTop = window === window.parent;
  var frameElement = null;
  try {
    frameElement = window.frameElement;
  } catch (e) {
    // A cross-origin parent hides the element; the frame reports all the same.
  }

  function reportTo(host) {
    var hook;
    try {
      hook = host && host[HOOK];
    } catch (e) {
      return;
    }
    if (typeof hook !== 'function') return;
    var self = window;
    hook('document-start', self);
    document.addEventListener('DOMContentLoaded', function () { hook('document-end', self); }, true);
    // New windows wanted by this document go through the host's
    // "new-win-policy" event first.
    window.open = function (url) {
      if (url === undefined || url === null || url === '') return null;
      hook('new-win-policy', self, new URL(String(url), location.href).href);
      return null;
    };
    window.addEventListener('click', function (event) {
      var link = event.target && event.target.closest && event.target.closest('a[href][target]');
      if (!link || event.defaultPrevented || /^_(self|parent|top)$/i.test(link.target)) return;
      event.preventDefault();
      hook('new-win-policy', self, link.href);
    });
  }

  if (!isTop) {
    reportTo(window.parent);
    var disabled = !isAppOrigin || (frameElement && frameElement.hasAttribute('nwdisable'));
    if (frameElement && frameElement.hasAttribute('nwfaketop')) {
      window.parent = window;
      // Its own top window: links aimed at the top or the parent window
      // load in the frame itself, where the runtime reports them.
      window.addEventListener('click', function (event) {
        var link = event.target && event.target.closest && event.target.closest('a[href][target]');
        if (!link || event.defaultPrevented || !/^_(parent|top)$/i.test(link.target)) return;
        event.preventDefault();
        location.href = link.href;
      });
    }
    if (disabled) return;
  } else if (window.opener && location.href !== 'about:blank') {
    reportTo(window.opener);
  }
  if (!isAppOrigin || !isTop) return;

  // ---- the synchronous channel to the runtime
  function call(fn) {
    var args = Array.prototype.slice.call(arguments, 1);
    var xhr = new NativeXHR();
    xhr.open('POST', '/.vorlan-runtime/' + boot.token, false);
    xhr.setRequestHeader('Content-Type', 'application/json');
    xhr.send(JSON.stringify({ fn: fn, args: args }));
    if (xhr.status !== 200) throw new Error('The runtime refused ' + fn + ' (' + xhr.status + ')');
    var reply = JSON.parse(xhr.responseText);
    if (reply.error) {
      var error = new Error(reply.error.message);
      error.code = reply.error.code;
      throw error;
    }
    return reply.result;
  }

  // ---- a small event emitter, as Node.js offers it
  function Emitter() {
    Object.defineProperty(this, '_listeners', { value: {}, writable: true });
  }
  Emitter.prototype.on = Emitter.prototype.addListener = function (event, fn) {
    (this._listeners[event] = this._listeners[event] || []).push(fn);
    return this;
  };
  Emitter.prototype.once = function (event, fn) {
    var self = this;
    function wrapper() {
      self.removeListener(event, wrapper);
      return fn.apply(this, arguments);
    }
    wrapper.listener = fn;
    return this.on(event, wrapper);
  };
  Emitter.prototype.removeListener = function (event, fn) {
    var list = this._listeners[event] || [];
    for (var i = list.length - 1; i >= 0; i--) {
      if (list[i] === fn || list[i].listener === fn) {
        list.splice(i, 1);
        break;
      }
    }
    return this;
  };
  Emitter.prototype.removeAllListeners = function (event) {
    if (event === undefined) this._listeners = {};
    else delete this._listeners[event];
    return this;
  };
  Emitter.prototype.listeners = function (event) {
    return (this._listeners[event] || []).slice();
  };
  Emitter.prototype.emit = function (event) {
    var args = Array.prototype.slice.call(arguments, 1);
    var list = this.listeners(event);
    for (var i = 0; i < list.length; i++) list[i].apply(this, args);
    return list.length > 0;
  };

  // ---- Buffer stand-in for the few byte results the launcher formats
  function bytes(array) {
    array.toString = function (encoding) {
      var i;
      var out = '';
      if (encoding === 'hex') {
        for (i = 0; i < array.length; i++) out += (array[i] < 16 ? '0' : '') + array[i].toString(16);
        return out;
      }
      for (i = 0; i < array.length; i++) out += String.fromCharCode(array[i]);
      return encoding === 'base64' ? btoa(out) : decodeURIComponent(escape(out));
    };
    return array;
  }

  // ---- path (POSIX rules, as the runtime's file system uses them)
  var path = {
    sep: '/',
    delimiter: ':',
    normalize: function (p) {
      var absolute = p.charAt(0) === '/';
      var parts = [];
      p.split('/').forEach(function (part) {
        if (part === '' || part === '.') return;
        if (part === '..') {
          if (parts.length && parts[parts.length - 1] !== '..') parts.pop();
          else if (!absolute) parts.push('..');
        } else {
          parts.push(part);
        }
      });
      return (absolute ? '/' : '') + parts.join('/') || (absolute ? '/' : '.');
    },
    join: function () {
      return path.normalize(Array.prototype.slice.call(arguments).filter(Boolean).join('/'));
    },
    resolve: function () {
      var resolved = '';
      for (var i = arguments.length - 1; i >= 0 && resolved.charAt(0) !== '/'; i--) {
        if (arguments[i]) resolved = arguments[i] + (resolved ? '/' + resolved : '');
      }
      return path.normalize(resolved.charAt(0) === '/' ? resolved : boot.packageDir + '/' + resolved);
    },
    dirname: function (p) {
      var at = p.replace(/\/+$/, '').lastIndexOf('/');
      return at < 0 ? '.' : at === 0 ? '/' : p.slice(0, at);
    },
    basename: function (p, ext) {
      var base = p.replace(/\/+$/, '').split('/').pop();
      return ext && base.slice(-ext.length) === ext ? base.slice(0, -ext.length) : base;
    },
    extname: function (p) {
      var base = path.basename(p);
      var at = base.lastIndexOf('.');
      return at <= 0 ? '' : base.slice(at);
    },
  };

  // ---- util
  function inspect(value) {
    if (typeof value === 'string') return "'" + value + "'";
    try {
      return JSON.stringify(value);
    } catch (e) {
      return String(value);
    }
  }
  var util = {
    inspect: inspect,
    format: function (format) {
      var args = Array.prototype.slice.call(arguments, 1);
      var text = typeof format === 'string' ? format.replace(/%[sdj%]/g, function (placeholder) {
        if (placeholder === '%%') return '%';
        if (!args.length) return placeholder;
        var value = args.shift();
        return placeholder === '%s' ? String(value) : placeholder === '%d' ? String(Number(value)) : JSON.stringify(value);
      }) : inspect(format);
      return args.reduce(function (out, value) {
        return out + ' ' + (typeof value === 'string' ? value : inspect(value));
      }, text);
    },
    inherits: function (constructor, superConstructor) {
      constructor.super_ = superConstructor;
      constructor.prototype = Object.create(superConstructor.prototype, {
        constructor: { value: constructor, writable: true, configurable: true },
      });
    },
  };

  // ---- fs, crypto, os: what the launcher reads synchronously
  var fs = {
    readFileSync: function (file, options) {
      var encoding = typeof options === 'string' ? options : options && options.encoding;
      var result = call('fs.readFileSync', String(file));
      var raw = atob(result.base64);
      var array = new Uint8Array(raw.length);
      for (var i = 0; i < raw.length; i++) array[i] = raw.charCodeAt(i);
      return encoding ? bytes(array).toString(encoding) : bytes(array);
    },
    existsSync: function (file) {
      return call('fs.existsSync', String(file));
    },
  };
  var crypto = {
    randomBytes: function (size) {
      var array = new Uint8Array(size);
      window.crypto.getRandomValues(array);
      return bytes(array);
    },
  };
  var os = {
    hostname: function () { return boot.hostname; },
    platform: function () { return boot.platform; },
    arch: function () { return boot.arch; },
    type: function () { return boot.osType; },
    EOL: '\n',
  };
  var credentialStore = {
    get: function (name) { return call('credentials.get', String(name)); },
    set: function (name, value) { call('credentials.set', String(name), String(value)); },
    remove: function (name) { call('credentials.remove', String(name)); },
    clear: function () { call('credentials.clear'); },
  };

  // ---- GUI: windows
  var wrappers = [];
  var self = call('window.self', window.name);
  // A window opened with {nodejs: false} gets no runtime access.
  if (!self.nodejs) return;
  var selfId = self.id;

  function NwWindow(id, win) {
    Emitter.call(this);
    this.id = id;
    this.window = win;
    var menu = null;
    Object.defineProperty(this, 'menu', {
      get: function () { return menu; },
      set: function (value) {
        menu = value;
        syncMenus();
      },
    });
    wrappers.push(this);
  }
  NwWindow.prototype = Object.create(Emitter.prototype);
  NwWindow.prototype.constructor = NwWindow;
  ['show', 'hide', 'focus', 'blur', 'showDevTools', 'closeDevTools', 'maximize', 'minimize', 'restore'].forEach(function (name) {
    NwWindow.prototype[name] = function () { call('window.' + name, this.id); };
  });
  NwWindow.prototype.setMinimumSize = function (width, height) { call('window.setMinimumSize', this.id, width, height); };
  NwWindow.prototype.moveTo = function (x, y) { call('window.moveTo', this.id, x, y); };
  NwWindow.prototype.resizeTo = function (width, height) { call('window.resizeTo', this.id, width, height); };
  // As in node-webkit: with a "close" listener, close() only asks, and the
  // listener decides; close(true) closes for good.
  NwWindow.prototype.close = function (force) {
    if (!force && this.listeners('close').length) {
      this.emit('close');
      return;
    }
    call('window.close', this.id);
  };

  function wrappersOf(id) {
    return wrappers.filter(function (w) { return w.id === id; });
  }
  var selfWindow = new NwWindow(selfId, window);
  window.addEventListener('focus', function () { selfWindow.emit('focus'); });
  window.addEventListener('blur', function () { selfWindow.emit('blur'); });

  function featuresOf(options) {
    var features = [];
    if (options.width) features.push('width=' + options.width);
    if (options.height) features.push('height=' + options.height);
    if (options.x !== undefined) features.push('left=' + options.x);
    if (options.y !== undefined) features.push('top=' + options.y);
    return features.join(',') || 'popup';
  }

  var Window = {
    get: function (win) {
      if (!win || win === window) return selfWindow;
      var found = wrappers.filter(function (w) { return w.window === win; })[0];
      if (!found) throw new Error('Window.get: not a window of this runtime');
      return found;
    },
    open: function (url, options) {
      options = options || {};
      // The window starts empty; the runtime loads the address once it has
      // taken the window over, so that the window's documents get this
      // script too.
      var created = call('window.create', String(url), options);
      // A window without runtime access gets no opener either: through it
      // its pages would reach this page and the runtime. The runtime
      // reports its documents instead.
      var noOpener = options.nodejs === false;
      var win = nativeOpen.call(window, 'about:blank', created.name, featuresOf(options) + (noOpener ? ',noopener' : ''));
      return new NwWindow(created.id, noOpener ? null : win);
    },
  };

  // Documents of frames in this page and of windows this page opened.
  function NewWindowPolicy() {
    this.decision = 'new-window';
  }
  NewWindowPolicy.prototype.ignore = function () { this.decision = 'ignore'; };
  NewWindowPolicy.prototype.forceCurrent = function () { this.decision = 'current'; };
  NewWindowPolicy.prototype.forceDownload = function () { this.decision = 'download'; };
  NewWindowPolicy.prototype.forceNewWindow = function () { this.decision = 'new-window'; };
  NewWindowPolicy.prototype.forceNewPopup = function () { this.decision = 'popup'; };
  NewWindowPolicy.prototype.setNewWindowManifest = function (manifest) { this.manifest = manifest; };

  // A frame's own navigation, which the page may stop ("navigation").
  function NavigationPolicy() {
    this.ignored = false;
  }
  NavigationPolicy.prototype.ignore = function () { this.ignored = true; };

  function askPolicy(target, frame, source, url) {
    var policy = new NewWindowPolicy();
    target.emit('new-win-policy', frame, url, policy);
    if (policy.decision === 'ignore') return;
    if (policy.decision === 'current') source.location.href = url;
    else Window.open(url, policy.manifest || {});
  }

  Object.defineProperty(window, HOOK, {
    value: function (kind, source, url) {
      var frames = document.getElementsByTagName('iframe');
      for (var i = 0; i < frames.length; i++) {
        if (frames[i].contentWindow === source) {
          if (kind === 'new-win-policy') askPolicy(selfWindow, frames[i], source, url);
          else selfWindow.emit(kind, frames[i]);
          return;
        }
      }
      wrappers.forEach(function (w) {
        if (w === selfWindow || w.window !== source) return;
        if (kind === 'new-win-policy') askPolicy(w, null, source, url);
        else w.emit(kind, null);
      });
    },
  });

  // ---- GUI: menus
  var menuItems = {};
  var nextItemId = 1;

  function syncMenus() {
    wrappers.forEach(function (w) {
      if (w.menu) call('window.setMenu', w.id, w.menu.describe());
    });
  }

  function Menu(options) {
    this.type = (options && options.type) || 'contextmenu';
    this.items = [];
  }
  Menu.prototype.append = function (item) {
    this.items.push(item);
    syncMenus();
  };
  Menu.prototype.insert = function (item, index) {
    this.items.splice(index, 0, item);
    syncMenus();
  };
  Menu.prototype.createMacBuiltin = function (name) {
    var app = new Menu();
    app.append(new MenuItem({ label: 'Hide ' + name }));
    app.append(new MenuItem({ label: 'Quit ' + name, key: 'q', modifiers: 'cmd' }));
    this.items.unshift(new MenuItem({ label: name, submenu: app }));
    syncMenus();
  };
  Menu.prototype.describe = function () {
    return this.items.map(function (item) { return item.describe(); });
  };

  function MenuItem(options) {
    Emitter.call(this);
    options = options || {};
    var state = {
      label: options.label || '',
      checked: !!options.checked,
      enabled: options.enabled !== false,
      submenu: options.submenu || null,
    };
    this.type = options.type || 'normal';
    this.key = options.key;
    this.modifiers = options.modifiers;
    this.click = options.click;
    Object.defineProperty(this, 'id', { value: nextItemId++ });
    ['label', 'checked', 'enabled', 'submenu'].forEach(function (name) {
      Object.defineProperty(this, name, {
        enumerable: true,
        get: function () { return state[name]; },
        set: function (value) {
          state[name] = value;
          syncMenus();
        },
      });
    }, this);
    menuItems[this.id] = this;
  }
  MenuItem.prototype = Object.create(Emitter.prototype);
  MenuItem.prototype.constructor = MenuItem;
  MenuItem.prototype.describe = function () {
    return {
      id: this.id,
      label: this.label,
      type: this.type,
      checked: this.type === 'checkbox' ? this.checked : undefined,
      enabled: this.enabled,
      key: this.key,
      modifiers: this.modifiers,
      submenu: this.submenu ? this.submenu.describe() : undefined,
    };
  };

  // ---- GUI: application and shell
  var App = new Emitter();
  App.argv = boot.argv.slice();
  App.fullArgv = boot.fullArgv.slice();
  App.manifest = JSON.parse(JSON.stringify(boot.manifest));
  App.dataPath = boot.dataPath;
  App.clearCache = function () { call('app.clearCache'); };
  App.quit = function () { call('app.quit'); };
  App.closeAllWindows = function () {
    wrappers.slice().forEach(function (w) { w.close(); });
  };
  var Shell = {
    openExternal: function (url) { call('shell.openExternal', String(url)); },
  };

  // What the runtime itself sends to this page.
  Object.defineProperty(window, DISPATCH, {
    value: function (message) {
      var handled = false;
      if (message.kind === 'window-event') {
        wrappersOf(message.id).forEach(function (w) {
          w.emit.apply(w, [message.event].concat(message.args || []));
        });
      } else if (message.kind === 'close-request') {
        wrappersOf(message.id).forEach(function (w) {
          if (w.listeners('close').length) {
            handled = true;
            w.emit('close');
          }
        });
      } else if (message.kind === 'navigation') {
        var policy = new NavigationPolicy();
        selfWindow.emit('navigation', message.frame, message.url, policy);
        handled = policy.ignored;
      } else if (message.kind === 'app-event') {
        App.emit.apply(App, [message.event].concat(message.args || []));
      } else if (message.kind === 'menu-click') {
        var item = menuItems[message.itemId];
        if (item && item.enabled) {
          handled = true;
          if (item.type === 'checkbox') item.checked = !item.checked;
          if (typeof item.click === 'function') item.click.call(item);
          item.emit('click');
        }
      }
      return handled;
    },
  });

  var gui = { App: App, Window: Window, Menu: Menu, MenuItem: MenuItem, Shell: Shell };
  var builtins = {
    'nw.gui': gui,
    fs: fs,
    crypto: crypto,
    os: os,
    util: util,
    path: path,
    'credential-store': credentialStore,
  };
  var pageDir = path.dirname(path.join(boot.packageDir, decodeURIComponent(location.pathname)));
  var cache = {};

  // Files load only through a registered extension handler: the page runs
  // without eval, so script files are not loadable this way.
  function require(name) {
    if (Object.prototype.hasOwnProperty.call(builtins, name)) return builtins[name];
    var file = name.charAt(0) === '/' ? path.normalize(name) : path.resolve(pageDir, name);
    if (cache[file]) return cache[file].exports;
    var handler = require.extensions[path.extname(file)];
    if (!handler) throw new Error("Cannot find module '" + name + "'");
    var module = { id: file, filename: file, exports: {} };
    handler(module, file);
    cache[file] = module;
    return module.exports;
  }
  require.extensions = {};
  require.cache = cache;

  window.require = require;
  window.process = {
    platform: boot.platform,
    arch: boot.arch,
    versions: JSON.parse(JSON.stringify(boot.versions)),
    argv: boot.fullArgv.slice(),
    env: {},
    execPath: boot.execPath,
    cwd: function () { return boot.packageDir; },
  };
})(__VORLAN_BOOT__);
