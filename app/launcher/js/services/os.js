// Node.js os module of the runtime.
angular.module('vorlanDesktopServices').factory('os', [function () {
  'use strict';
  return window.require('os');
}]);
