#!/usr/bin/env node
'use strict';
// Starts the launcher package in the stand-in runtime.
//
//   node runtime/bin/vorlan-desktop.js [runtime options] [launcher arguments]
//
// Runtime options:
//   --stand-in-service   start the loopback stand-in service and point the
//                        launcher at it (adds --vorlan=FILE)
//   --headless           no window; implied when $DISPLAY is not set
//   --screenshot=FILE    headless: save a screenshot once the web application
//                        shows (or after 20 s), then quit
//   --profile-root=DIR   where the profile folder (named after the manifest's
//                        "name") lives; default $XDG_DATA_HOME or ~/.local/share
// Launcher arguments (--debug, --vorlan=FILE) are handed to the launcher.
const fs = require('fs');
const os = require('os');
const path = require('path');
const { Runtime } = require('../lib/runtime');
const { StandInService } = require('../service/stand-in-service');

const SHOW_TIMEOUT = 20000;

function parse(argv) {
  const options = { launcherArgs: [], headless: !process.env.DISPLAY, standInService: false };
  for (const arg of argv) {
    if (arg === '--stand-in-service') options.standInService = true;
    else if (arg === '--headless') options.headless = true;
    else if (arg.startsWith('--screenshot=')) options.screenshot = arg.slice('--screenshot='.length);
    else if (arg.startsWith('--profile-root=')) options.profileRoot = arg.slice('--profile-root='.length);
    else options.launcherArgs.push(arg);
  }
  return options;
}

async function main() {
  const options = parse(process.argv.slice(2));
  let service = null;
  let serviceDir = null;
  if (options.standInService) {
    service = await new StandInService().start();
    serviceDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorlan-service-'));
    options.launcherArgs.push(`--vorlan=${service.writeServiceFile(path.join(serviceDir, 'vorlan.json'))}`);
    console.log(`[stand-in service] ${service.origin}`);
  }
  const runtime = await Runtime.start({
    args: options.launcherArgs,
    headless: options.headless,
    profileRoot: options.profileRoot,
  });
  if (runtime.handedOver) {
    console.log('[runtime] Vorlan Desktop already runs: handed the command line over.');
  } else {
    if (options.headless) {
      const screenshot = options.screenshot || path.join('tests', 'artifacts', 'desktop-client.png');
      await runtime.mainPage.waitForSelector('body.released', { timeout: SHOW_TIMEOUT }).catch(() => {});
      await runtime.mainPage.waitForTimeout(700); // the frame fades in over half a second
      fs.mkdirSync(path.dirname(screenshot), { recursive: true });
      await runtime.mainPage.screenshot({ path: screenshot });
      console.log(`[runtime] screenshot saved to ${screenshot}`);
      await runtime.requestClose(1);
      await Promise.race([runtime.quitted, new Promise((resolve) => setTimeout(resolve, 5000))]);
      await runtime.stop();
    }
    await runtime.quitted;
  }
  if (service) await service.stop();
  if (serviceDir) fs.rmSync(serviceDir, { recursive: true, force: true });
}

main().catch((error) => {
  console.error(error && error.stack ? error.stack : error);
  process.exit(1);
});
