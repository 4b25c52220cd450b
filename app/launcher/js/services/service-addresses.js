// Addresses derived from the service object: the service's web host is the
// origin of the web application's address.
angular.module('vorlanDesktopServices').factory('serviceAddresses', ['$window', 'config', function ($window, config) {
  'use strict';

  var LOOPBACK_HOSTS = ['127.0.0.1', 'localhost', '[::1]'];

  function parse(address) {
    try {
      return new $window.URL(String(address));
    } catch (error) {
      return null;
    }
  }

  function under(address, base) {
    return !!base && String(address).indexOf(String(base).replace(/\/?$/, '/')) === 0;
  }

  function webOrigin() {
    var app = parse(config.vorlan.appUrl);
    return app ? app.origin : '';
  }

  return {
    webOrigin: webOrigin,
    website: function () {
      return webOrigin() + '/?fd';
    },
    // The auth and account APIs, the only addresses that get the client's
    // identity.
    isApiAddress: function (address) {
      return under(address, config.vorlan.authApiUrl) || under(address, config.vorlan.accountApiUrl);
    },
    // https on the service's web host; plain http only for a web host on
    // this computer, where a development service runs.
    isOnWebHost: function (address) {
      var url = parse(address);
      if (!url || !webOrigin() || url.origin !== webOrigin()) return false;
      return url.protocol === 'https:' || (url.protocol === 'http:' && LOOPBACK_HOSTS.indexOf(url.hostname) >= 0);
    },
  };
}]);
