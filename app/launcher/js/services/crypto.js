// Node.js crypto module of the runtime.
angular.module('vorlanDesktopServices').factory('crypto', [function () {
  'use strict';
  return window.require('crypto');
}]);
