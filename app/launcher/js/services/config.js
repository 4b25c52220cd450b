// The launcher's configuration: the service object (endpoint addresses), the
// command-line switches and the stored record that survives restarts. The
// client secret and the application token are credentials: they live in the
// runtime's protected store, never in the record and never in a log.
angular.module('vorlanDesktopServices').factory('config', [
  '$log', '$window', 'gui', 'mainWindow', 'fs', 'crypto', 'os', 'localStorage', 'credentialStore', 'MicroEvent',
  function ($log, $window, gui, mainWindow, fs, crypto, os, localStorage, credentialStore, MicroEvent) {
    'use strict';

    var STORAGE_KEY = 'vorlan-desktop-config';
    var VERSION = '3';
    var DEFAULTS = { version: VERSION, clientid: 'vorlan-desktop', 'settings.staySignedIn': false };
    var VORLAN_OPTION = '--vorlan=';
    // Credential keys, and whether the value is an object (kept as JSON).
    var CREDENTIALS = { clientsecret: false, apptoken: true };

    function has(object, key) {
      return Object.prototype.hasOwnProperty.call(object, key);
    }

    function isPlainObject(value) {
      return value !== null && typeof value === 'object' && !Array.isArray(value);
    }

    function isWebAddress(value) {
      if (typeof value !== 'string') return false;
      try {
        return /^https?:$/.test(new $window.URL(value).protocol);
      } catch (error) {
        return false;
      }
    }

    function isCredential(key) {
      return has(CREDENTIALS, key);
    }

    function Config() {
      this.vorlan = gui.App.manifest.vorlan;
      this.debug = false;
      this.local = null;
      this.credentials = {};
      this.readCommandLine(gui.App.argv);
      this.readRecord();
    }
    MicroEvent.mixin(Config);

    Config.prototype.readCommandLine = function (argv) {
      argv.forEach(function (arg) {
        if (arg.indexOf(VORLAN_OPTION) === 0) {
          // Everything after the first "=": file names may contain "=".
          var file = arg.slice(VORLAN_OPTION.length);
          if (file) {
            this.vorlan = readServiceObject(file);
            $log.log('Configuration loaded from', file, this.vorlan);
          }
        }
        if (arg === '--debug') {
          this.debug = true;
          mainWindow.showDevTools();
          $log.log('Enabled developer tools as --debug was given.');
        }
      }, this);
    };

    function readServiceObject(file) {
      var value;
      try {
        value = JSON.parse(fs.readFileSync(file, 'utf8'));
      } catch (error) {
        throw new Error('The configuration file ' + file + ' could not be loaded: ' + error.message);
      }
      if (!isPlainObject(value)) {
        throw new Error('The configuration file ' + file + ' does not hold a JSON object.');
      }
      // Without it the frame would load an address inside the package.
      if (!isWebAddress(value.appUrl)) {
        throw new Error('The configuration file ' + file + ' does not give the web application\'s address (appUrl).');
      }
      return value;
    }

    Config.prototype.readRecord = function () {
      var record = null;
      try {
        record = JSON.parse(localStorage.getItem(STORAGE_KEY));
      } catch (error) {
        record = null;
      }
      if (!isPlainObject(record)) record = angular.copy(DEFAULTS);
      this.local = record;
      var changed = this.readCredentials();

      if (!has(record, 'id')) {
        this.set('id', os.hostname() + '-' + os.platform() + '-' + crypto.randomBytes(16).toString('hex'), true);
        $log.log('Created new application id.');
        changed = true;
      }
      if (!has(this.credentials, 'clientsecret')) {
        this.set('clientsecret', crypto.randomBytes(32).toString('hex'), true);
        $log.log('Created new client secret.');
        changed = true;
      }
      if (record.version !== VERSION) {
        $log.log('Updating stored configuration.', record.version, VERSION);
        angular.extend(record, DEFAULTS);
        changed = true;
      }
      if (changed) this.store();
    };

    // Reads the protected store and moves credentials that an earlier
    // version kept in the record in plain form. Returns whether the record
    // changed.
    Config.prototype.readCredentials = function () {
      var moved = false;
      var values = this.readProtectedStore();
      if (!values) {
        // Like a damaged record: a new identity, the id with the secret.
        $log.warn('The protected store could not be read: a new client identity is made.');
        credentialStore.clear();
        values = {};
        if (has(this.local, 'id')) {
          delete this.local.id;
          moved = true;
        }
      }
      Object.keys(CREDENTIALS).forEach(function (key) {
        var stored = values[key];
        if (stored !== null && stored !== undefined) {
          try {
            this.credentials[key] = CREDENTIALS[key] ? JSON.parse(stored) : stored;
          } catch (error) {
            credentialStore.remove(key);
          }
        }
        if (has(this.local, key)) {
          if (!has(this.credentials, key)) this.keepCredential(key, this.local[key]);
          delete this.local[key];
          moved = true;
        }
      }, this);
      if (moved) $log.log('Moved stored credentials to the protected store.');
      return moved;
    };

    // The stored credentials by key, or null when the store is damaged.
    Config.prototype.readProtectedStore = function () {
      var values = {};
      try {
        Object.keys(CREDENTIALS).forEach(function (key) { values[key] = credentialStore.get(key); });
      } catch (error) {
        return null;
      }
      return values;
    };

    Config.prototype.keepCredential = function (key, value) {
      this.credentials[key] = value;
      credentialStore.set(key, CREDENTIALS[key] ? JSON.stringify(value) : String(value));
    };

    Config.prototype.get = function (key, defaultValue) {
      var source = isCredential(key) ? this.credentials : this.local;
      return has(source, key) ? source[key] : defaultValue;
    };

    Config.prototype.set = function (key, value, nostore) {
      var source = isCredential(key) ? this.credentials : this.local;
      if (has(source, key) && source[key] === value) return;
      if (isCredential(key)) this.keepCredential(key, value);
      else this.local[key] = value;
      this.trigger('set', key, value);
      if (!nostore) this.store();
    };

    Config.prototype.del = function (key, nostore) {
      var source = isCredential(key) ? this.credentials : this.local;
      if (!has(source, key)) return;
      delete source[key];
      if (isCredential(key)) credentialStore.remove(key);
      this.trigger('del', key);
      if (!nostore) this.store();
    };

    Config.prototype.store = function () {
      localStorage.setItem(STORAGE_KEY, JSON.stringify(this.local));
      this.trigger('store');
    };

    return new Config();
  },
]);
