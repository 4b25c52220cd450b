// Compares dotted version texts: -1, 0 or 1, or NaN when a part is not a
// number (so a malformed version is never "at least" another).
//   lexicographical: parts compare as text and may carry a letter suffix.
//   zeroExtend: the shorter version is padded with "0" parts.
angular.module('vorlanDesktopServices').factory('versionCompare', [function () {
  'use strict';
  return function versionCompare(a, b, options) {
    var lexicographical = options && options.lexicographical;
    var zeroExtend = options && options.zeroExtend;
    var left = String(a).split('.');
    var right = String(b).split('.');
    var valid = lexicographical ? /^\d+[A-Za-z]*$/ : /^\d+$/;

    function isValid(part) {
      return valid.test(part);
    }
    if (!left.every(isValid) || !right.every(isValid)) return NaN;
    if (zeroExtend) {
      while (left.length < right.length) left.push('0');
      while (right.length < left.length) right.push('0');
    }
    if (!lexicographical) {
      left = left.map(Number);
      right = right.map(Number);
    }
    for (var i = 0; i < left.length; i++) {
      if (right.length === i) return 1;
      if (left[i] === right[i]) continue;
      return left[i] > right[i] ? 1 : -1;
    }
    return left.length === right.length ? 0 : -1;
  };
}]);
