// Adds the client's identity headers to the launcher's requests to the auth
// and account APIs while a client id is stored. The secret goes to those
// endpoints only: not to the update check or any other address.
angular.module('vorlanDesktopServices').factory('clientHeaders', ['config', function (config) {
  'use strict';

  function under(address, base) {
    return !!base && String(address).indexOf(String(base).replace(/\/?$/, '/')) === 0;
  }

  return {
    request: function (request) {
      var clientId = config.get('clientid');
      var vorlan = config.vorlan;
      if (clientId && (under(request.url, vorlan.authApiUrl) || under(request.url, vorlan.accountApiUrl))) {
        request.headers['X-Vorlan-Client-ID'] = clientId;
        request.headers['X-Vorlan-Client-Secret'] = config.get('clientsecret', '');
      }
      return request;
    },
  };
}]);
