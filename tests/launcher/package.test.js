'use strict';
// The launcher package as the runtime builds and extracts it.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { writeZip, readZip } = require('../../runtime/lib/zip');
const { buildPackage, extractPackage } = require('../../runtime/lib/package');

test('the package holds the launcher, its libraries and the service domains', () => {
  const names = readZip(buildPackage()).map((entry) => entry.name);
  for (const name of ['package.json', 'launcher/index.html', 'launcher/vendor/angular/angular.js',
    'launcher/vendor/angular/angular-csp.css', 'launcher/vendor/purecss/base.css', 'launcher/vendor/sprintf-js/sprintf.js',
    'launcher/vendor/microevent/microevent.js', 'launcher/js/service-domains.js']) {
    assert.ok(names.includes(name), name);
  }
  const { dir, manifest } = extractPackage(buildPackage());
  try {
    assert.equal(manifest.name, 'vorlanwebcaller');
    assert.equal(manifest.main, 'app://vorlanwebcaller/launcher/index.html');
    assert.deepEqual([manifest.window.width, manifest.window.height, manifest.window.show], [1040, 645, false]);
    const domains = fs.readFileSync(path.join(dir, 'launcher/js/service-domains.js'), 'utf8');
    assert.match(domains, /constant\('serviceDomains', \["[a-z0-9.-]+","[a-z0-9.-]+","[a-z0-9.-]+"\]\)/);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('zip entries survive a round trip, behind a leading executable too', () => {
  const entries = [
    { name: 'a.txt', data: Buffer.from('a'.repeat(1000)) },
    { name: 'dir/ü.bin', data: Buffer.from([0, 1, 2, 255]) },
    { name: 'empty', data: Buffer.alloc(0) },
  ];
  const archive = Buffer.concat([Buffer.from('MZ executable bytes'), writeZip(entries)]);
  assert.deepEqual(readZip(archive), entries);
});

test('damaged archives and escaping entry names are refused', () => {
  const archive = writeZip([{ name: 'package.json', data: Buffer.from('{}') }]);
  const flipped = Buffer.from(archive);
  flipped[30 + 'package.json'.length] ^= 0xff; // the entry's first data byte
  const cases = [
    ['a flipped byte', flipped, /checksum|damaged|invalid|incorrect/],
    ['a cut archive', archive.subarray(0, archive.length - 30), /zip|damaged|truncated/],
    ['no archive', Buffer.from('plain text'), /not a zip archive/],
    ['a parent path', writeZip([{ name: '../escape.txt', data: Buffer.from('x') }]), /refusing package entry/],
    ['an absolute path', writeZip([{ name: '/tmp/escape.txt', data: Buffer.from('x') }]), /refusing package entry/],
    ['no manifest', writeZip([{ name: 'index.html', data: Buffer.from('x') }]), /no package.json/],
  ];
  for (const [name, damaged, error] of cases) {
    assert.throws(() => extractPackage(damaged), error, name);
  }
});
