// The runtime's GUI module: App, Window, Menu, MenuItem, Shell.
angular.module('vorlanDesktopServices').factory('gui', [function () {
  'use strict';
  return window.require('nw.gui');
}]);
