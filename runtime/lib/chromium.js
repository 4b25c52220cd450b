'use strict';
// Finds the system's Chromium (the setting VORLAN_CHROMIUM, else the PATH)
// and gives the switches the runtime starts it with.
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');

const NAMES = ['chromium', 'chromium-browser', 'google-chrome'];

function findChromium(setting = process.env.VORLAN_CHROMIUM) {
  if (setting) {
    if (!fs.existsSync(setting)) throw new Error(`VORLAN_CHROMIUM names ${setting}, which does not exist`);
    return setting;
  }
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of NAMES) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch (error) {
        // not here
      }
    }
  }
  throw new Error('No Chromium found on PATH; install Debian\'s chromium or set VORLAN_CHROMIUM');
}

const QUIET_SWITCHES = [
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// node-webkit lets its Node.js pages reach into their frames and popups
// whatever their origin, and keeps them in one renderer process: the
// stand-in gets the same by switching the same-origin checks and site
// isolation off. It is meant for the launcher and its loopback stand-in
// service only.
const PAGE_ACCESS_SWITCHES = [
  '--disable-web-security',
  '--disable-site-isolation-trials',
  '--disable-features=IsolateOrigins,site-per-process',
];

function chromiumSwitches(windowOptions) {
  const width = windowOptions.width || 800;
  const height = windowOptions.height || 600;
  return [...QUIET_SWITCHES, ...PAGE_ACCESS_SWITCHES, `--window-size=${width},${height}`];
}

function chromiumVersion(executable) {
  try {
    const match = /(\d+(\.\d+)+)/.exec(execFileSync(executable, ['--version'], { encoding: 'utf8', timeout: 10000, stdio: ['ignore', 'pipe', 'ignore'] }));
    return match ? match[1] : null;
  } catch (error) {
    return null;
  }
}

module.exports = { findChromium, chromiumSwitches, chromiumVersion };
