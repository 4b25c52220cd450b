// A window-opening policy for an address that the web application asks to
// open (window.open), alike to the runtime's own new-window policies.
angular.module('vorlanDesktopServices').factory('linkHandler', ['$window', 'popupManager', function ($window, popupManager) {
  'use strict';

  var TOOLBAR_FEATURES = ['location', 'menubar', 'titlebar', 'toolbar'];
  // Sizes come from the web application: a window far larger than the
  // screen brings the runtime down, and a tiny one cannot be used.
  var MINIMUM = { width: 150, height: 100 };
  var SCREEN = { width: 'availWidth', height: 'availHeight' };

  function clamp(key, size) {
    var screen = $window.screen;
    var limit = screen[SCREEN[key]] || screen[key];
    return Math.max(MINIMUM[key], limit ? Math.min(size, limit) : size);
  }

  // "800", "800px": the leading decimal number.
  function pixels(value) {
    var match = /^\s*(\d+)/.exec(value);
    return match ? parseInt(match[1], 10) : undefined;
  }

  function LinkHandler(url, name, features) {
    this.url = url;
    this.name = name;
    // Popups are remote pages: no runtime access for them.
    this.options = { icon: 'launcher/img/icon.png', position: 'center', show: false, nodejs: false };
    String(features || '').split(',').forEach(function (feature) {
      var at = feature.indexOf('=');
      if (at < 0) return;
      var key = feature.slice(0, at).trim().toLowerCase();
      var value = feature.slice(at + 1).trim();
      if (key === 'width' || key === 'height') {
        var size = pixels(value);
        if (size) this.options[key] = clamp(key, size);
      } else if (TOOLBAR_FEATURES.indexOf(key) >= 0 && value === 'no') {
        this.options.toolbar = false;
      }
    }, this);
  }
  LinkHandler.prototype.ignore = function () {};
  LinkHandler.prototype.forceNewPopup = function () {
    popupManager.open(this.url, this.name, this.options);
  };

  return function linkHandler(url, name, features) {
    return new LinkHandler(url, name, features);
  };
}]);
