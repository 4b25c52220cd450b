// The runtime's window object of the launcher page.
angular.module('vorlanDesktopServices').factory('mainWindow', ['gui', function (gui) {
  'use strict';
  return gui.Window.get();
}]);
