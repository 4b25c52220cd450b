// The main window's menu bar.
angular.module('vorlanDesktopServices').factory('mainMenu', [
  'gui', 'mainWindow', 'process', 'config', 'urlOpener', 'serviceAddresses', 'aboutWindow',
  function (gui, mainWindow, process, config, urlOpener, serviceAddresses, aboutWindow) {
    'use strict';

    var STAY_SIGNED_IN = 'settings.staySignedIn';

    function submenu(label, items) {
      var menu = new gui.Menu();
      items.forEach(function (item) { menu.append(item); });
      return new gui.MenuItem({ label: label, submenu: menu });
    }

    function preferences() {
      var staySignedIn = new gui.MenuItem({
        type: 'checkbox',
        label: 'Stay signed in',
        checked: config.get(STAY_SIGNED_IN, false) === true,
        click: function () { config.set(STAY_SIGNED_IN, staySignedIn.checked); },
      });
      config.bind('set', function (key, value) {
        if (key === STAY_SIGNED_IN && staySignedIn.checked !== (value === true)) staySignedIn.checked = value === true;
      });
      return submenu('Preferences', [staySignedIn]);
    }

    function help() {
      return submenu('Help', [
        new gui.MenuItem({ label: 'Website', click: function () { urlOpener.openExternal(serviceAddresses.website()); } }),
        new gui.MenuItem({ type: 'separator' }),
        new gui.MenuItem({ label: 'About Vorlan Desktop', click: function () { aboutWindow.open(); } }),
      ]);
    }

    return {
      bind: function (win) {
        if (win !== mainWindow) return;
        var menubar = new gui.Menu({ type: 'menubar' });
        if (process.platform === 'darwin') {
          menubar.createMacBuiltin('Vorlan Desktop', { hideWindow: true });
        } else {
          menubar.append(submenu('File', [
            new gui.MenuItem({ label: 'Quit', key: 'Q', modifiers: 'ctrl', click: function () { win.close(); } }),
          ]));
        }
        menubar.append(preferences());
        menubar.append(help());
        win.menu = menubar;
      },
    };
  },
]);
