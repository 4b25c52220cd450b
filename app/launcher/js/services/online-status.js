// Follows the browser's online flag and reports each change.
angular.module('vorlanDesktopServices').factory('onlineStatus', ['$window', '$log', 'MicroEvent', function ($window, $log, MicroEvent) {
  'use strict';

  function OnlineStatus() {
    this.online = false;
    var self = this;
    var compare = function () { self.compare(); };
    $window.addEventListener('online', compare);
    $window.addEventListener('offline', compare);
    this.compare();
  }
  MicroEvent.mixin(OnlineStatus);

  OnlineStatus.prototype.compare = function () {
    var online = $window.navigator.onLine;
    if (online === this.online) return;
    this.online = online;
    $log.log('Online status: ' + online);
    this.trigger(online ? 'online' : 'offline');
    this.trigger('update', online);
  };

  return new OnlineStatus();
}]);
