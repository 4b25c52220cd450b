// The function the launcher places into the web application's window as
// `externalPlugin`.
angular.module('vorlanDesktopWebRTCPlugin').factory('vorlanWebRTCPlugin', ['$log', function ($log) {
  'use strict';
  return function externalPlugin($, _, angular, App) {
    var apiversion = App && App.apiversion ? App.apiversion : 0;
    $log.log('Server inject api version: ' + apiversion);
    return {
      module: function () {
        $log.log('Adding Vorlan desktop integration modules ...');
      },
      initialize: function () {
        $log.log('Loading Vorlan Desktop integration plugin ...');
      },
    };
  };
}]);
