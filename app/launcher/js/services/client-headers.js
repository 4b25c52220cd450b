// Adds the client's identity headers to the launcher's requests to the auth
// and account APIs while a client id is stored. The secret goes to those
// endpoints only: not to the update check or any other address.
angular.module('vorlanDesktopServices').factory('clientHeaders', ['config', 'serviceAddresses', function (config, serviceAddresses) {
  'use strict';

  return {
    request: function (request) {
      var clientId = config.get('clientid');
      if (clientId && serviceAddresses.isApiAddress(request.url)) {
        request.headers['X-Vorlan-Client-ID'] = clientId;
        request.headers['X-Vorlan-Client-Secret'] = config.get('clientsecret', '');
      }
      return request;
    },
  };
}]);
