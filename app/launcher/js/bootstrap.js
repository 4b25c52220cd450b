// Starts the page. When start-up fails (a configuration file named on the
// command line that cannot be read, say), the window is shown with the
// reason and a way to quit, instead of staying hidden.
(function (window, angular) {
  'use strict';

  function showFailure(error) {
    var gui = window.require('nw.gui');
    var panel = window.document.getElementById('startup-failure');
    panel.querySelector('.startup-failure-reason').textContent = error && error.message ? error.message : String(error);
    panel.querySelector('button').addEventListener('click', function () { gui.App.quit(); });
    panel.hidden = false;
    window.document.body.classList.add('failed');
    window.console.error('Start-up failed: ' + (error && error.message ? error.message : error));
    gui.Window.get().show();
  }

  angular.element(window.document).ready(function () {
    try {
      angular.bootstrap(window.document.documentElement, ['vorlanDesktopApp'], { strictDi: true });
    } catch (error) {
      showFailure(error);
    }
  });
})(window, window.angular);
