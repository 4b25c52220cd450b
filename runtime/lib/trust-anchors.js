'use strict';
// The manifest's additional_trust_anchors, handed to Chromium the way it
// takes certificate authorities of its own on Linux: a certificate database
// (NSS, made with certutil) under the home directory that the runtime gives
// its Chromium. Made anew at every start from the extracted manifest.
const { execFileSync } = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

function certutil(args) {
  execFileSync('certutil', args, { stdio: ['ignore', 'ignore', 'pipe'], timeout: 20000 });
}

/** Makes `home` hold a database trusting exactly `anchors` (PEM texts) as
 * authorities for servers; returns `home`, or null without anchors. */
function prepareTrustAnchors(anchors, home) {
  const list = (Array.isArray(anchors) ? anchors : []).map(String).filter(Boolean);
  if (!list.length) return null;
  // Each must be a certificate authority's certificate; a bad entry stops the start.
  list.forEach((pem, i) => {
    let certificate;
    try {
      certificate = new crypto.X509Certificate(pem);
    } catch (error) {
      throw new Error(`additional_trust_anchors[${i}] is not a certificate`);
    }
    if (!certificate.ca) throw new Error(`additional_trust_anchors[${i}] is not a certificate authority's certificate`);
  });
  const database = path.join(home, '.pki', 'nssdb');
  fs.rmSync(database, { recursive: true, force: true });
  fs.mkdirSync(database, { recursive: true, mode: 0o700 });
  certutil(['-N', '--empty-password', '-d', `sql:${database}`]);
  list.forEach((pem, i) => {
    const file = path.join(database, `anchor-${i}.pem`);
    fs.writeFileSync(file, pem);
    certutil(['-A', '-n', `additional trust anchor ${i}`, '-t', 'C,,', '-i', file, '-d', `sql:${database}`]);
    fs.rmSync(file);
  });
  return home;
}

module.exports = { prepareTrustAnchors };
