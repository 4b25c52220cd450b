// Node.js file system module of the runtime.
angular.module('vorlanDesktopServices').factory('fs', [function () {
  'use strict';
  return window.require('fs');
}]);
