// The launcher page: start-up stages, the update check and the content frame
// that holds the service's web application.
angular.module('vorlanDesktopControllers').controller('VorlanDesktopController', [
  '$scope', '$element', '$timeout', '$log', '$window', 'config', 'mainWindow', 'onlineStatus', 'updateCheck',
  'urlOpener', 'windows', 'vorlanWebRTCPlugin', 'vorlanWebRTCPluginAssets',
  function ($scope, $element, $timeout, $log, $window, config, mainWindow, onlineStatus, updateCheck,
            urlOpener, windows, vorlanWebRTCPlugin, vorlanWebRTCPluginAssets) {
    'use strict';

    var STAGES = ['init', 'start', 'offline', 'updatecheck', 'updateavailable', 'outdated', 'loading', 'online'];
    var STATE = updateCheck.constructor.STATE;
    var ctrl = this;
    var frame = $element[0].querySelector('#main');

    $scope.stage = 0;
    $scope.waiting = true;
    $scope.online = false;
    $scope.loaded = false;
    $scope.update = null;
    $scope.bootstrapped = false;

    this.getUrl = function () {
      return config.vorlan.appUrl;
    };

    this.setStage = function (name) {
      $scope.stage = STAGES.indexOf(name);
      $log.log('Stage: ' + $scope.stage + ' ' + name);
    };

    this.bootstrap = function () {
      ctrl.setStage('loading');
      $scope.bootstrapped = true;
      $timeout(function () { frame.src = ctrl.getUrl(); }, 10);
    };

    this.debug = function (flag) {
      config.debug = flag;
      var content = frame.contentWindow;
      if (content && typeof content.debug === 'function') {
        mainWindow.showDevTools();
        $log.log('Debug mode: ' + flag);
        content.debug(flag);
      }
    };

    // The load reached a web page (not the engine's error page).
    function reachedPage(content) {
      try {
        return !!content.location.host && /^https?:$/.test(content.location.protocol);
      } catch (error) {
        return false;
      }
    }

    this.onload = function () {
      $log.log('Loaded frame.');
      // Loads before the web application was asked for are the frame's
      // initial empty document.
      if (!$scope.bootstrapped) return;
      var content = frame.contentWindow;
      if (!reachedPage(content)) {
        $log.log('Failed to load - retry in 1 second.');
        $timeout(function () { content.location.replace(ctrl.getUrl()); }, 1000);
        return;
      }
      $scope.loaded = true;
      $timeout(function () {
        $scope.waiting = false;
        ctrl.setStage('online');
      }, 500);
      if (config.debug) ctrl.debug(true);
      content.open = function (url, name, features) {
        urlOpener.open(url, name, features);
      };
      windows.bind(content);
    };

    // The one pending retry of a failed check: however often the network
    // comes and goes, checks are retried by a single chain.
    var retry = null;

    function cancelRetry() {
      if (retry) $timeout.cancel(retry);
      retry = null;
    }

    function scheduleRetry() {
      cancelRetry();
      retry = $timeout(function () {
        retry = null;
        updateCheck.reset();
      }, 1000);
    }

    this.onoffline = function (online) {
      $scope.online = online;
      $log.log('Online check: ' + online);
      if (online && $scope.loaded) {
        ctrl.setStage('online');
      } else if (online) {
        ctrl.updatecheck();
      } else {
        // The return of the network checks again.
        cancelRetry();
        ctrl.setStage('offline');
      }
    };

    // A reset, not a plain check: after a network drop on the update screens
    // the answer repeats the reported state, which a plain check would not
    // report again, leaving the page at "Checking for updates".
    this.updatecheck = function () {
      cancelRetry();
      ctrl.setStage('updatecheck');
      updateCheck.reset();
    };

    // Bound once for the page's life: every check reports here.
    updateCheck.bind('update', function (state, details) {
      $scope.$evalAsync(function () {
        $scope.update = { state: state, details: details };
        if ($scope.bootstrapped) return;
        if (state === STATE.OK) ctrl.bootstrap();
        else if (state === STATE.OLD) ctrl.setStage('updateavailable');
        else if (state === STATE.OUTDATED) ctrl.setStage('outdated');
        else if ($scope.online) scheduleRetry();
      });
    });

    function isContentFrame(element) {
      return element === frame;
    }

    function originOf(address) {
      try {
        return new $window.URL(String(address)).origin;
      } catch (error) {
        return null;
      }
    }

    function isWebAppDocument(content) {
      try {
        return content.location.origin === originOf(ctrl.getUrl());
      } catch (error) {
        return false;
      }
    }

    function start() {
      $log.log('Starting ...');
      mainWindow.setMinimumSize(150, 100);
      $timeout(function () { mainWindow.show(); }, 100);

      // The plugin hands out the client's identity: only documents of the
      // web application's own origin get it.
      mainWindow.on('document-start', function (element) {
        if (isContentFrame(element) && isWebAppDocument(element.contentWindow)) {
          element.contentWindow.externalPlugin = vorlanWebRTCPlugin;
        }
      });
      mainWindow.on('document-end', function (element) {
        if (!isContentFrame(element)) return;
        var doc = element.contentWindow.document;
        var style = doc.createElement('style');
        style.textContent = vorlanWebRTCPluginAssets.styleSheet;
        (doc.head || doc.documentElement).appendChild(style);
      });
      mainWindow.on('new-win-policy', function (element, url, policy) {
        if (element && !isContentFrame(element)) return;
        if (element && url === ctrl.getUrl()) return;
        urlOpener.openExternalOrPopup(url, policy);
      });
      // The frame's own navigations (links, location changes) stay in it
      // while they stay on the web application's origin; any other address
      // opens as a popup or in the system browser, and the frame keeps the
      // web application.
      mainWindow.on('navigation', function (element, url, policy) {
        if (!isContentFrame(element) || originOf(url) === originOf(ctrl.getUrl())) return;
        policy.ignore();
        urlOpener.open(url);
      });
      windows.bind($window);
      onlineStatus.bind('update', function (status) {
        $scope.$evalAsync(function () { ctrl.onoffline(status); });
      });
      $timeout(function () { ctrl.onoffline(onlineStatus.online); }, 10);
      ctrl.setStage('start');
    }

    start();
  },
]);
