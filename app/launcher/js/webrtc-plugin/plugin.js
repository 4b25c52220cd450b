// The function the launcher places into the web application's window as
// `externalPlugin`: the web application calls it and registers, through
// the result, the launcher's desktop features as its own components.
angular.module('vorlanDesktopWebRTCPlugin').factory('vorlanWebRTCPlugin', [
  '$log', 'config', 'gui', 'mainWindow', 'process', 'versionCompare', 'notification',
  'vorlanWebRTCPluginAssets', 'vorlanWebRTCPluginBridge',
  function ($log, config, gui, mainWindow, process, versionCompare, notification, assets, Plugin) {
    'use strict';

    var H265_CONSTRAINT = 'vorlanEnableH265Codec';
    var H265_SEND_CODEC = 'H265/90000';

    function settingsDetails() {
      return {
        versions: Object.keys(process.versions).map(function (name) {
          return { name: name, version: process.versions[name] };
        }),
        version: [gui.App.manifest.version, process.platform, process.arch].join(' '),
        server: config.vorlan.appUrl,
      };
    }

    function register(app, $, apiversion) {
      var withH265 = versionCompare(String(apiversion), '1.1') >= 0;

      app.provider('applicationSettings', [function () {
        this.$get = ['$injector', function ($injector) {
          if (!withH265) return {};
          var constraints = $injector.get('constraints');
          var webrtc = $injector.get('webrtc');
          var sdpParams = webrtc.settings && webrtc.settings.sdpParams;
          var sendCodec = sdpParams ? sdpParams.videoSendCodec : undefined;
          constraints.e.on('refresh', function (event, refreshed) {
            var target = refreshed || constraints;
            if (constraints.settings.h265VideoCodec === true) {
              target.add('pc', H265_CONSTRAINT, true);
              if (sendCodec) sdpParams.videoSendCodec = H265_SEND_CODEC;
            } else if (sendCodec) {
              sdpParams.videoSendCodec = sendCodec;
            }
          });
          return { h265: true };
        }];
      }]);

      app.directive('settingsExtra', ['applicationSettings', function () {
        return {
          restrict: 'A',
          scope: true,
          template: assets.settingsMarkup,
          link: function (scope) {
            scope.desktop = settingsDetails();
          },
        };
      }]);

      app.factory('desktopNotify', ['$window', function ($window) {
        var service = {
          focused: true,
          enabled: function () { return true; },
          refresh: function () {},
          notify: function (title, body, options) {
            notification.notify(title, body, options);
          },
        };
        mainWindow.on('focus', function () { service.focused = true; });
        mainWindow.on('blur', function () { service.focused = false; });
        $window.addEventListener('focus', function () { service.focused = true; }, true);
        $window.addEventListener('blur', function () { service.focused = false; }, true);
        return service;
      }]);

      app.factory('chromeExtension', ['$q', '$timeout', function ($q, $timeout) {
        return {
          available: true,
          e: $({}),
          autoinstall: {},
          call: function (data) {
            var deferred = $q.defer();
            if (data && data.Type === 'Action' && data.Action === 'chooseDesktopMedia') {
              $timeout(function () { deferred.resolve('screen'); }, 0);
            }
            return deferred.promise;
          },
        };
      }]);

      app.config(['$injector', function ($injector) {
        if (!$injector.has('withVorlanPlugin')) return;
        var flag = $injector.get('withVorlanPlugin');
        if (!flag || flag.enabled !== true) return;
        $log.log('Detected Vorlan plugin');
        var account = $injector.get('vorlanAccountProvider');
        account.setExtraAuthData({ clientid: config.get('clientid'), clientsecret: config.get('clientsecret') });
        account.on('logout', function () {
          $log.log('Vorlan account logout');
          Plugin.setAuth(null);
        });
        account.on('authorized', function (event, authdata) {
          $log.log('Vorlan account authorized');
          Plugin.setAuth(authdata);
        });
        account.on('preflight', function () {
          $log.log('Vorlan account preflight');
          Plugin.loginWithApptoken();
        });
      }]);
    }

    return function externalPlugin($, _, angular, App) {
      var apiversion = App && App.apiversion ? App.apiversion : 0;
      $log.log('Server inject api version: ' + apiversion);
      return {
        module: function () {
          $log.log('Adding Vorlan desktop integration modules ...');
        },
        initialize: function (app) {
          $log.log('Loading Vorlan Desktop integration plugin ...');
          register(app, $, apiversion);
        },
      };
    };
  },
]);
