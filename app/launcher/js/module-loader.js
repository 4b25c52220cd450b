// Lets the page require its markup, style sheets and the licence text as
// strings through the runtime's module loader.
(function (require) {
  'use strict';
  var fs = require('fs');
  ['.html', '.css', '.md'].forEach(function (extension) {
    require.extensions[extension] = function (module, filename) {
      module.exports = fs.readFileSync(filename, 'utf8');
    };
  });
})(window.require);
