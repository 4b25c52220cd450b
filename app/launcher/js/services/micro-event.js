// The MicroEvent mixin (bind, unbind, trigger) for the launcher's services.
// MicroEvent's own unbind removes the last handler when asked for one that
// is not bound; this one leaves the list alone then.
angular.module('vorlanDesktopServices').factory('MicroEvent', ['$window', function ($window) {
  'use strict';
  var base = $window.MicroEvent.prototype;

  function MicroEvent() {}
  MicroEvent.prototype = {
    bind: base.bind,
    trigger: base.trigger,
    unbind: function (event, fct) {
      var handlers = this._events && this._events[event];
      if (!handlers) return;
      var index = handlers.indexOf(fct);
      if (index >= 0) handlers.splice(index, 1);
    },
  };
  MicroEvent.mixin = function (destination) {
    ['bind', 'unbind', 'trigger'].forEach(function (name) {
      destination.prototype[name] = MicroEvent.prototype[name];
    });
  };
  return MicroEvent;
}]);
