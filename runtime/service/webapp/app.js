// The stand-in of the service's web application: an AngularJS application
// that hands itself to the desktop launcher's `externalPlugin` when the
// launcher placed one.
(function (window, angular) {
  'use strict';
  var App = { apiversion: window.document.documentElement.getAttribute('data-apiversion') };
  var utilities = { extend: angular.extend, isFunction: angular.isFunction };
  var app = angular.module('vorlanWebApp', []);
  var plugin = null;

  if (typeof window.externalPlugin === 'function') {
    plugin = window.externalPlugin(angular.element, utilities, angular, App);
    plugin.module([]);
    plugin.initialize(app);
  }

  app.controller('HomeController', [function () {
    this.name = 'guest';
    this.plugin = plugin !== null;
  }]);

  angular.element(window.document).ready(function () {
    angular.bootstrap(window.document, ['vorlanWebApp'], { strictDi: true });
  });
})(window, window.angular);
