// Asks the service whether this client version is current and reports each
// change of the answer's state.
angular.module('vorlanDesktopServices').factory('updateCheck', [
  '$http', '$interval', '$log', 'config', 'gui', 'process', 'versionCompare', 'sprintf', 'serviceAddresses', 'MicroEvent',
  function ($http, $interval, $log, config, gui, process, versionCompare, sprintf, serviceAddresses, MicroEvent) {
    'use strict';

    var STATE = { ERROR: -1, OUTDATED: 0, OLD: 1, OK: 2 };
    var TIMER_INTERVAL = 3350000;
    var CHECK_AGE = 43200000;
    // A check that gets no answer in this time has failed.
    var REQUEST_TIMEOUT = 30000;
    var DIGIT_DOT_VERSION = /^\d+(\.\d+)*$/;

    function isPlainObject(value) {
      return value !== null && typeof value === 'object' && !Array.isArray(value);
    }

    function UpdateCheck() {
      this.url = config.vorlan.updateCheckUrl;
      this.status = null;
      this.version = gui.App.manifest.version;
      this.current = null;
      this.minimal = null;
      this.platform = process.platform;
      this.arch = process.arch;
      this.timestamp = 0;
      this.extensions = { linux: 'tar.gz', default: 'zip' };
      this.platforms = { darwin: 'osx', win32: 'win', win64: 'win' };
      this.template = serviceAddresses.webOrigin() + '/download/vorlan-desktop-%(version)s-%(platform)s-%(arch)s.%(ext)s';
      this.download = null;
      this.timeout = REQUEST_TIMEOUT;
      var self = this;
      $interval(function () { self.checkIfDue(); }, TIMER_INTERVAL, 0, false);
    }
    MicroEvent.mixin(UpdateCheck);
    UpdateCheck.STATE = STATE;

    UpdateCheck.prototype.check = function () {
      var self = this;
      this.timestamp = Date.now();
      if (!this.url) {
        this.handle({});
        return;
      }
      $http({
        method: 'GET',
        url: this.url,
        params: { v: this.version, p: this.platform, a: this.arch },
        timeout: this.timeout,
        // Neither the default request transforms (they add the client's
        // headers) nor the default JSON parsing: the answer is checked here.
        transformRequest: [],
        transformResponse: [],
      }).then(function (response) {
        if (response.status !== 200) {
          $log.log('Update check returned invalid response status: ' + response.status);
          self.handle(null);
          return;
        }
        var answer = parseAnswer(response.data);
        if (!answer) $log.log('Update check returned no JSON object.');
        self.handle(answer);
      }, function (response) {
        $log.log('Update check failed: ' + response.status);
        self.handle(null);
      });
    };

    // A 200 answer that is not a JSON object (a captive portal's page, say)
    // counts as a failed check.
    function parseAnswer(body) {
      try {
        var answer = JSON.parse(body);
        return isPlainObject(answer) ? answer : null;
      } catch (error) {
        return null;
      }
    }

    // The timer's test: a check when the last one is more than 12 hours old.
    UpdateCheck.prototype.checkIfDue = function () {
      if (Date.now() - this.timestamp > CHECK_AGE) this.check();
    };

    UpdateCheck.prototype.reset = function () {
      this.status = null;
      this.check();
    };

    UpdateCheck.prototype.classify = function (answer) {
      if (!answer) return STATE.ERROR;
      if (isPlainObject(answer.extensions)) this.extensions = answer.extensions;
      if (isPlainObject(answer.platforms)) this.platforms = answer.platforms;
      if (typeof answer.download === 'string') this.template = answer.download;
      var state = STATE.OK;
      this.current = answer.current || null;
      if (this.current) {
        state = versionCompare(this.version, this.current) >= 0 ? STATE.OK : STATE.OUTDATED;
      }
      this.minimal = answer.minimal || null;
      // A version below the minimum must be updated, whatever "current"
      // says: the service can force an update with the minimum alone. Above
      // it, "current" tells an up-to-date version from an allowed older one.
      if (this.minimal) {
        if (!(versionCompare(this.version, this.minimal) >= 0)) state = STATE.OUTDATED;
        else if (state === STATE.OUTDATED) state = STATE.OLD;
      }
      return state;
    };

    UpdateCheck.prototype.handle = function (answer) {
      var previousCurrent = this.current;
      var state = this.classify(answer);
      if (state === this.status && this.current === previousCurrent) return;
      this.status = state;
      $log.log('Update check status: ' + state);
      var details = {
        version: this.current,
        platform: has(this.platforms, this.platform) ? this.platforms[this.platform] : this.platform,
        arch: this.arch,
        ext: has(this.extensions, this.platform) ? this.extensions[this.platform] : this.extensions['default'],
        download: null,
      };
      this.download = details.version && details.ext ? this.buildDownload(details) : null;
      details.download = this.download;
      this.trigger('update', state, details);
    };

    function has(object, key) {
      return Object.prototype.hasOwnProperty.call(object, key);
    }

    // The template comes from the server and the result is opened with the
    // system's shell: only an address on the service's web host, for a
    // version of digits and dots, is offered.
    UpdateCheck.prototype.buildDownload = function (details) {
      if (!DIGIT_DOT_VERSION.test(String(details.version))) return null;
      var address;
      try {
        // sprintf fills a placeholder without a value with "undefined".
        var unknown = (String(this.template).match(/%\(([^)]*)\)/g) || []).filter(function (placeholder) {
          return !has(details, placeholder.slice(2, -1));
        });
        if (unknown.length) throw new Error('unknown placeholder ' + unknown[0]);
        address = sprintf(this.template, details);
      } catch (error) {
        $log.log('Update check download address could not be built.');
        return null;
      }
      return serviceAddresses.isOnWebHost(address) ? address : null;
    };

    return new UpdateCheck();
  },
]);
