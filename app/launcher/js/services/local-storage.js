// The launcher page's Web Storage (disk-backed under the app scheme).
angular.module('vorlanDesktopServices').factory('localStorage', [function () {
  'use strict';
  return window.localStorage;
}]);
