// The launcher page's root module. Its requests carry the client's identity
// headers where they belong; at start it clears the runtime's HTTP cache,
// installs the menu bar and, when the main window closes, closes every
// registered window and quits.
angular.module('vorlanDesktopApp', [
  'vorlanDesktopControllers',
  'vorlanDesktopServices',
  'vorlanDesktopDirectives',
  'vorlanDesktopWebRTCPlugin',
]).config(['$httpProvider', function ($httpProvider) {
  'use strict';
  $httpProvider.interceptors.push('clientHeaders');
}]).run(['$log', 'gui', 'mainWindow', 'mainMenu', 'closeRegistry', function ($log, gui, mainWindow, mainMenu, closeRegistry) {
  'use strict';
  gui.App.clearCache();
  mainMenu.bind(mainWindow);
  mainWindow.on('close', function () {
    $log.log('Main window closed - cleaning up ...');
    closeRegistry.close();
    $log.log('Closed all registered items.');
    $log.log('Bye bye.');
    gui.App.quit();
  });
}]);
