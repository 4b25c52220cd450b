// The About window of the Help menu.
angular.module('vorlanDesktopServices').factory('aboutWindow', ['windows', function (windows) {
  'use strict';
  return {
    open: function () {
      var win = windows.open('app://vorlanwebcaller/launcher/about.html', 'about', {
        title: 'About',
        toolbar: false,
        frame: true,
        width: 490,
        height: 360,
        resizable: true,
        show: true,
        focus: true,
        position: 'center',
        icon: 'launcher/img/icon.png',
      });
      win.setMinimumSize(460, 360);
      return win;
    },
  };
}]);
