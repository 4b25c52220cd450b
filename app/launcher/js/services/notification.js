// Desktop notifications: small frameless windows stacked at the top right
// of the screen, at most six, each closing itself after ten seconds.
angular.module('vorlanDesktopServices').factory('notification', [
  '$window', '$timeout', 'gui', 'mainWindow', 'process', 'closeRegistry', 'MicroEvent',
  function ($window, $timeout, gui, mainWindow, process, closeRegistry, MicroEvent) {
    'use strict';

    var PAGE = 'app://vorlanwebcaller/launcher/notify.html';
    var WIDTH = 360;
    var HEIGHT = 70;
    var MARGIN = 5;
    var TOP = 45;
    var STEP = 75;
    var MAX_OLDER = 5;
    var LIFETIME = 10000;

    function Notification(title, body, options) {
      var self = this;
      this.closed = false;
      this.timer = null;
      this.window = gui.Window.open(PAGE, {
        title: 'Notification',
        toolbar: false,
        frame: false,
        width: WIDTH,
        height: HEIGHT,
        resizable: false,
        'always-on-top': true,
        show: false,
        icon: 'launcher/img/icon.png',
        'visible-on-all-workspaces': true,
        show_in_taskbar: process.platform === 'darwin',
      });
      this.window.on('document-end', function () {
        var page = self.window && self.window.window;
        if (self.closed || !page || !page.notify || typeof page.notify.set !== 'function') return;
        page.notify.set(title, body, options, function () {
          self.close();
        }, function () {
          self.close();
          self.trigger('clicked-show');
        });
        self.window.show();
        self.timer = $timeout(function () { self.close(); }, LIFETIME, false);
      });
      this.window.on('closed', function () {
        if (!self.closed) self.close();
      });
    }
    MicroEvent.mixin(Notification);

    Notification.prototype.close = function (force) {
      if (this.closed) return;
      this.closed = true;
      if (this.timer) $timeout.cancel(this.timer);
      this.window.hide();
      this.window.close(force === true);
      this.trigger('closed');
    };

    function NotificationService() {
      this.running = true;
      this.notifications = [];
      this.width = WIDTH;
      this.height = HEIGHT;
      closeRegistry.add(this);
    }

    NotificationService.prototype.notify = function (title, body, options) {
      var self = this;
      if (!this.running) return null;
      while (this.notifications.length > MAX_OLDER) this.notifications[0].close();
      var shown = new Notification(title, body, options);
      shown.bind('clicked-show', function () {
        $timeout(function () {
          mainWindow.show();
          mainWindow.focus();
        }, 50, false);
      });
      shown.bind('closed', function () {
        var at = self.notifications.indexOf(shown);
        if (at >= 0) self.notifications.splice(at, 1);
        self.restack();
      });
      this.notifications.push(shown);
      this.restack();
      return shown;
    };

    NotificationService.prototype.restack = function () {
      var x = $window.screen.width - WIDTH - MARGIN;
      this.notifications.forEach(function (shown, index) {
        $window.setTimeout(function () {
          if (!shown.closed) shown.window.moveTo(x, TOP + STEP * index);
        }, 0);
      });
    };

    NotificationService.prototype.close = function () {
      var self = this;
      this.running = false;
      $timeout(function () {
        self.notifications.slice().forEach(function (shown) { shown.close(true); });
      }, 100, false);
    };

    return new NotificationService();
  },
]);
