'use strict';
// Builds the launcher package (app/ plus the vendored libraries) into the zip
// archive that the real runtime carries appended to its executable, and
// extracts such an archive into a fresh temporary directory, as the runtime
// does at every start.
const fs = require('fs');
const os = require('os');
const path = require('path');
const { writeZip, readZip } = require('./zip');
const { standInCertificates } = require('../service/certificates');

const REPO_ROOT = path.resolve(__dirname, '..', '..');
const APP_DIR = path.join(REPO_ROOT, 'app');
const NODE_MODULES = path.join(REPO_ROOT, 'node_modules');
// The service domain list, one build setting shared with the engine's
// cookie, pin and storage policies.
const SERVICE_DOMAINS = path.join(REPO_ROOT, 'config', 'service-domains.txt');

// Package path of each library file the launcher page links, and its source
// in node_modules (installed with `npm ci` from the lock file).
const VENDORED = [
  ['launcher/vendor/angular/angular.js', 'angular/angular.js'],
  ['launcher/vendor/angular/angular-csp.css', 'angular/angular-csp.css'],
  ['launcher/vendor/purecss/base.css', 'purecss/base.css'],
  ['launcher/vendor/purecss/buttons.css', 'purecss/buttons.css'],
  ['launcher/vendor/sprintf-js/sprintf.js', 'sprintf-js/src/sprintf.js'],
  ['launcher/vendor/microevent/microevent.js', 'microevent/microevent.js'],
];

function listFiles(dir, prefix = '') {
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true }).sort((a, b) => a.name.localeCompare(b.name))) {
    const rel = prefix + entry.name;
    if (entry.isDirectory()) out.push(...listFiles(path.join(dir, entry.name), rel + '/'));
    else if (entry.isFile()) out.push(rel);
  }
  return out;
}

function readServiceDomains(file = SERVICE_DOMAINS) {
  const domains = fs.readFileSync(file, 'utf8').split('\n').map((line) => line.trim()).filter((line) => line && !line.startsWith('#'));
  if (domains.length !== 3 || !domains.every((domain) => /^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)+$/.test(domain))) {
    throw new Error(`${file} must list three lower-case domain names`);
  }
  return domains;
}

function serviceDomainsScript(domains) {
  return Buffer.from('// Written when the package is built, from the service domain list.\n' +
    `angular.module('vorlanDesktopServices').constant('serviceDomains', ${JSON.stringify(domains)});\n`);
}

// The manifest as packaged: its trust anchors get the certificate
// authority of the service that this build runs against, the stand-in's.
function packagedManifest(data, authority) {
  const manifest = JSON.parse(data.toString('utf8'));
  manifest.additional_trust_anchors = [...(manifest.additional_trust_anchors || []), authority];
  return Buffer.from(JSON.stringify(manifest, null, 2) + '\n');
}

/** options: trustAnchors (false leaves the manifest's list as it is). */
function buildPackage(appDir = APP_DIR, nodeModules = NODE_MODULES, options = {}) {
  const entries = listFiles(appDir).map((name) => ({ name, data: fs.readFileSync(path.join(appDir, name)) }));
  if (options.trustAnchors !== false) {
    const manifest = entries.find((entry) => entry.name === 'package.json');
    if (manifest) manifest.data = packagedManifest(manifest.data, standInCertificates().authority);
  }
  entries.push({ name: 'launcher/js/service-domains.js', data: serviceDomainsScript(readServiceDomains()) });
  for (const [name, source] of VENDORED) {
    const file = path.join(nodeModules, source);
    if (!fs.existsSync(file)) throw new Error(`${file} is missing: run "npm ci" first`);
    entries.push({ name, data: fs.readFileSync(file) });
  }
  return writeZip(entries);
}

/** Extracts into a new directory under the system's temporary directory and
 * returns {dir, manifest}. Entry names that would leave the directory are
 * refused. */
function extractPackage(archive) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorlan-desktop-'));
  try {
    for (const { name, data } of readZip(archive)) {
      const target = path.resolve(dir, name);
      if (!target.startsWith(dir + path.sep) || name.includes('\\')) throw new Error(`refusing package entry ${JSON.stringify(name)}`);
      fs.mkdirSync(path.dirname(target), { recursive: true });
      fs.writeFileSync(target, data);
    }
    const manifestFile = path.join(dir, 'package.json');
    if (!fs.existsSync(manifestFile)) throw new Error('the package has no package.json at its root');
    return { dir, manifest: JSON.parse(fs.readFileSync(manifestFile, 'utf8')) };
  } catch (error) {
    fs.rmSync(dir, { recursive: true, force: true });
    throw error;
  }
}

module.exports = { buildPackage, extractPackage };
