// Binds the launcher page's controller to the page body.
angular.module('vorlanDesktopDirectives').directive('vorlanDesktop', [function () {
  'use strict';
  return {
    restrict: 'A',
    controller: 'VorlanDesktopController',
    link: function (scope, element, attrs, ctrl) {
      scope.turnOnDebugging = function () { ctrl.debug(true); };
      scope.bootstrap = function () { ctrl.bootstrap(); };
      angular.element(element[0].querySelector('#main')).on('load', function () {
        scope.$apply(function () { ctrl.onload(); });
      });
    },
  };
}]);
