'use strict';
// The stand-in service's certificates, made with openssl once per process:
// a certificate authority, whose certificate the package's manifest lists
// as a trust anchor, and a server certificate for 127.0.0.1 and localhost
// that it signs. The authority's private key is thrown away once it has
// signed; no key is ever kept beside the code.
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const DAYS = '7';
let made = null;

function openssl(args, cwd) {
  execFileSync('openssl', args, { cwd, stdio: ['ignore', 'ignore', 'pipe'], timeout: 20000 });
}

function make() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorlan-certificates-'));
  try {
    const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes'];
    openssl(['req', '-x509', ...ec, '-keyout', 'ca.key', '-out', 'ca.pem', '-days', DAYS,
      '-subj', '/O=Vorlan stand-in service/CN=Vorlan stand-in certificate authority',
      '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign'], dir);
    openssl(['req', ...ec, '-keyout', 'server.key', '-out', 'server.csr', '-subj', '/O=Vorlan stand-in service/CN=127.0.0.1'], dir);
    fs.writeFileSync(path.join(dir, 'server.ext'),
      'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=critical,CA:FALSE\nextendedKeyUsage=serverAuth\n');
    openssl(['x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
      '-out', 'server.pem', '-days', DAYS, '-extfile', 'server.ext'], dir);
    const read = (name) => fs.readFileSync(path.join(dir, name), 'utf8');
    return { authority: read('ca.pem'), cert: read('server.pem'), key: read('server.key') };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

/** {authority, cert, key}: PEM texts, the same for the whole process. */
function standInCertificates() {
  made = made || make();
  return made;
}

module.exports = { standInCertificates };
