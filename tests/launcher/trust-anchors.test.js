'use strict';
// The manifest's extra trust anchor: the stand-in service's certificate
// authority, made when the package is built, and passed on by the runtime
// to its browser.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('crypto');
const { readZip } = require('../../runtime/lib/zip');
const { buildPackage } = require('../../runtime/lib/package');
const { standInCertificates } = require('../../runtime/service/certificates');
const { startService, startClient } = require('./support/client');

test('the manifest lists the stand-in certificate authority and the package holds no key', () => {
  const entries = readZip(buildPackage());
  const manifest = JSON.parse(entries.find((entry) => entry.name === 'package.json').data.toString('utf8'));
  assert.equal(manifest.additional_trust_anchors.length, 1);
  const anchor = new crypto.X509Certificate(manifest.additional_trust_anchors[0]);
  assert.equal(anchor.ca, true);
  assert.equal(anchor.fingerprint256, new crypto.X509Certificate(standInCertificates().authority).fingerprint256);
  assert.ok(new crypto.X509Certificate(standInCertificates().cert).verify(anchor.publicKey), 'it signed the service certificate');
  for (const entry of entries) assert.ok(!entry.data.includes('PRIVATE KEY'), entry.name);
});

test('the runtime\'s browser trusts the service that the anchor vouches for', async (t) => {
  const service = await startService(t);
  await service.startSecure();
  const reach = (runtime) => runtime.mainPage.evaluate((url) => fetch(url).then((response) => response.status, () => 'refused'), service.secureOrigin + '/');
  const cases = [
    ['with the anchor', undefined, 200],
    ['without it', buildPackage(undefined, undefined, { trustAnchors: false }), 'refused'],
  ];
  await Promise.all(cases.map(([name, archive, outcome]) => t.test(name, async (t) => {
    const runtime = await startClient(t, { service, archive });
    await runtime.mainPage.waitForLoadState('domcontentloaded');
    assert.equal(await reach(runtime), outcome);
  })));
});
