// The runtime windows the launcher opens, by name.
angular.module('vorlanDesktopServices').factory('popupManager', ['gui', 'closeRegistry', function (gui, closeRegistry) {
  'use strict';

  // Names come from the web application: a table without inherited keys,
  // so that "constructor" or "__proto__" are names like any other.
  function nameTable() {
    return Object.create(null);
  }

  function PopupManager() {
    this.popups = nameTable();
    this.idx = 0;
    this.windows = [];
    closeRegistry.add(this);
  }

  PopupManager.prototype.open = function (url, name, options) {
    var self = this;
    if (!name) name = 'popupmanager' + this.idx++;
    // A name in use hides the window that had it; that one stays open.
    if (this.popups[name]) this.popups[name].hide();
    var win = gui.Window.open(url, options || { show: false });
    this.popups[name] = win;
    this.windows.push(win);
    win.on('document-end', function () {
      win.show();
      win.focus();
    });
    win.on('close', function () {
      win.hide();
      if (self.popups[name] === win) delete self.popups[name];
      win.close(true);
    });
    win.on('closed', function () {
      var at = self.windows.indexOf(win);
      if (at >= 0) self.windows.splice(at, 1);
    });
    return win;
  };

  PopupManager.prototype.close = function () {
    this.windows.splice(0).forEach(function (win) { win.close(true); });
    this.popups = nameTable();
  };

  return new PopupManager();
}]);
