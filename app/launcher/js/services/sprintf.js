// sprintf.js with named placeholders, for the download address template.
angular.module('vorlanDesktopServices').factory('sprintf', [function () {
  'use strict';
  return window.sprintf;
}]);
