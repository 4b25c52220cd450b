(function (angular) {
  'use strict';
  angular.module('vorlanDesktopServices', []);
  angular.module('vorlanDesktopWebRTCPlugin', ['vorlanDesktopServices']);
  angular.module('vorlanDesktopControllers', ['vorlanDesktopServices', 'vorlanDesktopWebRTCPlugin']);
  angular.module('vorlanDesktopDirectives', ['vorlanDesktopControllers']);
})(window.angular);
