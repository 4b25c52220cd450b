// Requests to the auth and account APIs carry the client secret, in a
// header and in their form fields, and the browser would hand both on to
// wherever a redirect points. They follow no redirect: one fails the
// request instead. A page cannot see where a redirect points, so this
// holds for redirects within the API bases too.
angular.module('vorlanDesktopServices').config(['$provide', function ($provide) {
  'use strict';

  $provide.decorator('$httpBackend', ['$delegate', '$browser', '$log', '$window', 'serviceAddresses',
    function ($delegate, $browser, $log, $window, serviceAddresses) {
      function headerText(headers) {
        var lines = [];
        headers.forEach(function (value, name) { lines.push(name + ': ' + value); });
        return lines.join('\n');
      }

      function send(method, url, post, callback, headers, timeout, withCredentials) {
        var aborter = new $window.AbortController();
        var timer;
        var done = false;
        function complete(status, response, headersString, statusText) {
          if (done) return;
          done = true;
          if (timer !== undefined) $browser.defer.cancel(timer);
          callback(status, response, headersString, statusText);
          $browser.$$completeOutstandingRequest(angular.noop);
        }
        var fields = {};
        angular.forEach(headers, function (value, name) {
          if (angular.isDefined(value) && value !== null) fields[name] = value;
        });
        $browser.$$incOutstandingRequestCount();
        if (timeout > 0) timer = $browser.defer(function () { aborter.abort(); }, timeout);
        else if (timeout && angular.isFunction(timeout.then)) timeout.then(function () { aborter.abort(); });
        $window.fetch(url, {
          method: method,
          headers: fields,
          body: post === undefined || post === null || /^(GET|HEAD)$/i.test(method) ? undefined : post,
          redirect: 'manual',
          credentials: withCredentials ? 'include' : 'same-origin',
          signal: aborter.signal,
        }).then(function (response) {
          if (response.type === 'opaqueredirect') {
            $log.warn('Refused to follow a redirect of a request to the auth or account API.');
            complete(-1, null, null, '');
            return undefined;
          }
          return response.text().then(function (text) {
            complete(response.status, text, headerText(response.headers), response.statusText);
          });
        }).catch(function () {
          complete(-1, null, null, '');
        });
      }

      return function (method, url) {
        if (!serviceAddresses.isApiAddress(url)) return $delegate.apply(this, arguments);
        return send.apply(this, arguments);
      };
    },
  ]);
}]);
