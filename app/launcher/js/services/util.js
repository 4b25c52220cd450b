// Node.js util module of the runtime.
angular.module('vorlanDesktopServices').factory('util', [function () {
  'use strict';
  return window.require('util');
}]);
