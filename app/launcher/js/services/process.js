// The runtime's process object (platform, architecture, versions).
angular.module('vorlanDesktopServices').factory('process', [function () {
  'use strict';
  return window.process;
}]);
