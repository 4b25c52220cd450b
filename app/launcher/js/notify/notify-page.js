// The notification window's page. Title and message are shown as plain
// text: they come from the web application.
(function (window) {
  'use strict';
  var document = window.document;
  window.notify = {
    set: function (title, body, options, clickAction, showAction) {
      document.querySelector('.title').textContent = title === undefined || title === null ? '' : String(title);
      document.querySelector('.body').textContent = body === undefined || body === null ? '' : String(body);
      var show = document.querySelector('.show');
      show.hidden = typeof showAction !== 'function';
      show.addEventListener('click', function (event) {
        event.stopPropagation();
        showAction();
      });
      document.body.addEventListener('click', function () {
        if (typeof clickAction === 'function') clickAction();
      });
    },
  };
})(window);
