// Everything that must be closed when the main window closes.
angular.module('vorlanDesktopServices').factory('closeRegistry', ['$log', function ($log) {
  'use strict';
  var items = [];
  return {
    add: function (item) {
      if (item && typeof item.close === 'function') items.push(item);
    },
    close: function () {
      // One failing item must not keep the others open.
      items.splice(0).forEach(function (item) {
        try {
          item.close();
        } catch (error) {
          $log.error('Closing failed:', error.message);
        }
      });
    },
  };
}]);
