// Markup and styles that the launcher hands to the web application.
angular.module('vorlanDesktopWebRTCPlugin').factory('vorlanWebRTCPluginAssets', ['$window', function ($window) {
  'use strict';
  return {
    styleSheet: $window.require('./css/webrtc-plugin.css'),
    settingsMarkup: $window.require('./partials/settings-extra.html'),
  };
}]);
