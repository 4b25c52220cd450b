// The kept sign-in: application tokens requested with the web application's
// sign-in data, and signing in again with them after a restart. Tokens,
// sign-in data and the client secret never go into a log.
angular.module('vorlanDesktopWebRTCPlugin').factory('vorlanWebRTCPluginBridge', [
  '$http', '$log', '$timeout', 'config',
  function ($http, $log, $timeout, config) {
    'use strict';

    var STAY_SIGNED_IN = 'settings.staySignedIn';

    function withoutTrailingSlash(address) {
      return String(address || '').replace(/\/$/, '');
    }

    function formBody(fields) {
      return Object.keys(fields).map(function (name) {
        return name + '=' + encodeURIComponent(fields[name] === undefined || fields[name] === null ? '' : fields[name]);
      }).join('&');
    }

    // What a failure log may say about an answer: its status and the names
    // of its fields, never their values.
    function describe(response) {
      var data = response && response.data;
      var fields = data !== null && typeof data === 'object' ? Object.keys(data).join(', ') : typeof data;
      return '(status ' + (response ? response.status : 'none') + ', fields: ' + fields + ')';
    }

    function post(address, fields) {
      return $http({
        method: 'POST',
        url: address,
        data: formBody(fields),
        headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      });
    }

    function succeeded(response) {
      return !!(response && response.data && response.data.success === true);
    }

    var Plugin = {
      accountUrl: withoutTrailingSlash(config.vorlan.accountUrl),
      accountApiUrl: withoutTrailingSlash(config.vorlan.accountApiUrl),
      authApiUrl: withoutTrailingSlash(config.vorlan.authApiUrl),
      apptoken: null,
      authdata: null,
    };

    Plugin.setAuth = function (authdata) {
      Plugin.authdata = authdata;
      if (config.get(STAY_SIGNED_IN, false) === true) Plugin.createApptoken(authdata);
    };

    Plugin.clearApptoken = function () {
      $log.log('Clearing apptoken data.');
      Plugin.apptoken = null;
      config.del('apptoken');
    };

    Plugin.createApptoken = function (authdata, reuse) {
      if (!authdata && reuse) authdata = Plugin.authdata;
      if (!(authdata && authdata.access && authdata.access.access_token)) {
        Plugin.clearApptoken();
        return;
      }
      if (Plugin.apptoken) {
        $log.log('Refresh of apptoken while we already have one. Ignored.');
        return;
      }
      var request = { pending: true };
      Plugin.apptoken = request;
      post(Plugin.authApiUrl + '/users/apptoken/', {
        access_token: authdata.access.access_token,
        application_id: config.get('id'),
        application_name: 'Vorlan Desktop',
        client_id: config.get('clientid'),
        client_secret: config.get('clientsecret'),
      }).then(function (response) {
        if (Plugin.apptoken !== request) return;
        if (succeeded(response) && response.data.application_token) {
          $log.log('Received apptoken.');
          Plugin.apptoken = { application_token: response.data.application_token };
          config.set('apptoken', Plugin.apptoken);
        } else {
          Plugin.apptoken = null;
          config.del('apptoken');
        }
      }, function () {
        if (Plugin.apptoken !== request) return;
        Plugin.apptoken = null;
        config.del('apptoken');
      });
    };

    Plugin.loginWithApptoken = function () {
      if (config.get(STAY_SIGNED_IN, false) !== true) return;
      var record = config.get('apptoken');
      if (!record || !record.application_token) return;
      Plugin.apptoken = record;
      post(Plugin.authApiUrl + '/users/apptoken/refresh', {
        application_token: record.application_token,
        client_id: config.get('clientid'),
        client_secret: config.get('clientsecret'),
      }).then(function (response) {
        if (Plugin.apptoken !== record) return;
        if (succeeded(response)) {
          $log.log('Login with apptoken successfull.');
          $timeout(function () { Plugin.conjureAuth(response.data); }, 0, false);
        } else {
          $log.log('Login with apptoken failed ' + describe(response));
          Plugin.clearApptoken();
        }
      }, function (response) {
        if (Plugin.apptoken !== record) return;
        $log.log('Login with apptoken failed ' + describe(response));
        Plugin.clearApptoken();
      });
    };

    Plugin.conjureAuth = function (auth) {
      $log.log('Conjuring auth ...');
      post(Plugin.accountApiUrl + '/auth/conjure', {
        refresh_token: auth.refresh_token,
        access_token: auth.access_token,
      }).then(function (response) {
        if (succeeded(response)) $log.log('Auth conjure successfull.');
        else $log.log('Auth conjure failed ' + describe(response));
      }, function (response) {
        $log.log('Auth conjure failed ' + describe(response));
      });
    };

    config.bind('set', function (key, value) {
      if (key !== STAY_SIGNED_IN) return;
      if (value === true) Plugin.createApptoken(null, true);
      else Plugin.clearApptoken();
    });

    return Plugin;
  },
]);
