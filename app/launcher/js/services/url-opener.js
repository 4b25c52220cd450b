// Decides where an address opens: a runtime popup for hosts below the
// service domain, the system browser for the rest.
angular.module('vorlanDesktopServices').factory('urlOpener', [
  '$window', '$log', 'gui', 'onlineStatus', 'linkHandler', 'serviceDomains',
  function ($window, $log, gui, onlineStatus, linkHandler, serviceDomains) {
    'use strict';

    var popupWhitelist = ['.' + serviceDomains[0]];
    // The system browser gets web and mail addresses only: file:, javascript:
    // and custom schemes would run something on this computer.
    var EXTERNAL_SCHEMES = ['http:', 'https:', 'mailto:'];

    function parse(url) {
      try {
        return new $window.URL(String(url));
      } catch (error) {
        return null;
      }
    }

    var urlOpener = {
      open: function (url, name, features) {
        if (!url) return;
        urlOpener.openExternalOrPopup(url, linkHandler(url, name, features));
      },
      openExternal: function (url) {
        var parsed = parse(url);
        if (!parsed || EXTERNAL_SCHEMES.indexOf(parsed.protocol) < 0) {
          $log.warn('Refused to open an address of scheme ' + (parsed ? parsed.protocol : 'unknown') + ' in the system browser.');
          return;
        }
        gui.Shell.openExternal(parsed.href);
      },
      openExternalOrPopup: function (url, policy) {
        if (!policy) {
          urlOpener.openExternal(url);
          return;
        }
        var parsed = parse(url);
        // Popups are remote pages of the service: only over https.
        if (parsed && parsed.protocol === 'https:' && urlOpener.checkPopupWhitelist(parsed.hostname)) {
          if (onlineStatus.online) policy.forceNewPopup();
          else policy.ignore();
          return;
        }
        policy.ignore();
        urlOpener.openExternal(url);
      },
      checkPopupWhitelist: function (hostname) {
        if (!hostname) return false;
        var host = String(hostname).toLowerCase();
        return popupWhitelist.some(function (entry) {
          return host.length > entry.length && host.slice(-entry.length) === entry;
        });
      },
    };
    return urlOpener;
  },
]);
