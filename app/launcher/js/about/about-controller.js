// The About window: version, licence text and the runtime's credits.
angular.module('vorlanDesktopAbout', []).controller('AboutController', ['$window', function ($window) {
  'use strict';
  var gui = $window.require('nw.gui');
  var path = $window.require('path');
  var process = $window.process;
  var about = this;

  this.version = gui.App.manifest.version;
  this.showLicence = false;
  this.licence = null;

  this.toggleLicence = function (event) {
    event.preventDefault();
    if (about.licence === null) about.licence = $window.require('../LICENSE.md');
    about.showLicence = !about.showLicence;
  };

  // credits.html lies beside the runtime's executable; on Mac systems the
  // executable sits six folders further down inside the application bundle.
  this.openCredits = function (event) {
    event.preventDefault();
    var dir = path.dirname(process.execPath);
    if (process.platform === 'darwin') dir = path.resolve(dir, '../../../../../..');
    gui.Window.open('file://' + path.join(dir, 'credits.html'), { title: 'Credits', width: 640, height: 480, toolbar: false, focus: true });
  };
}]);
