// The stand-in of the service's web application: an AngularJS application
// that hands itself to the desktop launcher's `externalPlugin` when the
// launcher placed one, and offers what the launcher's plugin relies on: the
// services "constraints" and "webrtc", the flag `withVorlanPlugin`, the
// account provider `vorlanAccountProvider`, the user settings and a window
// function `debug`. `window.webAppProbe` lets tests act as its user.
(function (window, angular) {
  'use strict';
  var root = window.document.documentElement;
  var App = { apiversion: root.getAttribute('data-apiversion') };
  var withPlugin = root.getAttribute('data-with-plugin') === 'true';

  // A jQuery-style event object: on(name, fn), trigger(name, args).
  function $(target) {
    var handlers = {};
    return {
      target: target,
      on: function (name, fn) { (handlers[name] = handlers[name] || []).push(fn); },
      trigger: function (name, args) {
        (handlers[name] || []).forEach(function (fn) { fn.apply(target, [{ type: name }].concat(args || [])); });
      },
    };
  }
  var utilities = { extend: angular.extend, isFunction: angular.isFunction };
  var app = angular.module('vorlanWebApp', []);
  var userSettings = { h265VideoCodec: false };
  var probe = window.webAppProbe = { log: [], debugCalls: [] };

  app.constant('withVorlanPlugin', { enabled: withPlugin });
  app.provider('vorlanAccount', [function () {
    var events = $({});
    var extraAuthData = null;
    this.setExtraAuthData = function (data) { extraAuthData = data; };
    this.on = events.on;
    this.$get = [function () {
      return {
        extraAuthData: function () { return extraAuthData; },
        trigger: events.trigger,
      };
    }];
  }]);
  app.factory('constraints', [function () {
    var list = [];
    var service = {
      e: $({}),
      settings: userSettings,
      add: function (kind, name, value) { list.push([kind, name, value]); },
      refresh: function () {
        list = [];
        service.e.trigger('refresh', [service]);
        return list;
      },
    };
    return service;
  }]);
  app.factory('webrtc', [function () {
    return { settings: { sdpParams: { videoSendCodec: 'VP8/90000' } } };
  }]);

  window.debug = function (flag) { probe.debugCalls.push(flag); };

  var plugin = null;
  if (typeof window.externalPlugin === 'function') {
    plugin = window.externalPlugin($, utilities, angular, App);
    plugin.module([]);
    plugin.initialize(app);
  }

  app.controller('HomeController', ['$scope', '$injector', function ($scope, $injector) {
    this.name = 'guest';
    this.plugin = plugin !== null;
    $scope.user = { settings: userSettings };
    var account = $injector.get('vorlanAccount');
    var constraints = $injector.get('constraints');
    var webrtc = $injector.get('webrtc');
    probe.refresh = function () {
      return { constraints: constraints.refresh(), videoSendCodec: webrtc.settings.sdpParams.videoSendCodec };
    };
    probe.setH265 = function (on) { $scope.$apply(function () { userSettings.h265VideoCodec = on; }); };
    probe.h265 = function () { return userSettings.h265VideoCodec; };
    probe.extraAuthData = account.extraAuthData;
    probe.authorize = function (authdata) { account.trigger('authorized', [authdata]); };
    probe.logout = function () { account.trigger('logout'); };
    probe.preflight = function () { account.trigger('preflight'); };
    probe.service = function (name) { return $injector.has(name) ? $injector.get(name) : null; };
  }]);

  angular.element(window.document).ready(function () {
    angular.bootstrap(window.document, ['vorlanWebApp'], { strictDi: true });
  });
})(window, window.angular);
