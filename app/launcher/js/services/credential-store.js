// The runtime's protected per-user store for the client secret and the application token.
angular.module('vorlanDesktopServices').factory('credentialStore', [function () {
  'use strict';
  return window.require('credential-store');
}]);
