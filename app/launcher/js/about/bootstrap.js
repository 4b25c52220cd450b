(function (window, angular) {
  'use strict';
  angular.element(window.document).ready(function () {
    angular.bootstrap(window.document.documentElement, ['vorlanDesktopAbout'], { strictDi: true });
  });
})(window, window.angular);
