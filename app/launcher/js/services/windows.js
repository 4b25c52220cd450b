// Runtime windows whose rel="external" links open in the system browser.
angular.module('vorlanDesktopServices').factory('windows', ['popupManager', 'urlOpener', function (popupManager, urlOpener) {
  'use strict';

  function externalLinkOf(target) {
    for (var node = target; node && node.getAttribute; node = node.parentNode) {
      if (node.tagName === 'A' && /(^|\s)external(\s|$)/.test(node.getAttribute('rel') || '')) return node;
    }
    return null;
  }

  var windows = {
    // Listens on the window's document, after the handlers of its elements,
    // so that a handler can still cancel the click.
    bind: function (win) {
      win.document.addEventListener('click', function (event) {
        var link = externalLinkOf(event.target);
        if (!link || event.defaultPrevented) return;
        event.preventDefault();
        if (link.href) urlOpener.openExternal(link.href);
      });
    },
    open: function (url, name, options) {
      var win = popupManager.open(url, name, options);
      win.on('document-end', function () { windows.bind(win.window); });
      return win;
    },
  };
  return windows;
}]);
