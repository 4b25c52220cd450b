'use strict';
// Keeps one runtime per profile: the first start listens on a socket in the
// profile; a later start hands its command line to the first (which reports
// it as the App "open" event) and ends.
const fs = require('fs');
const net = require('net');
const path = require('path');

function handOver(socketPath, argv) {
  return new Promise((resolve, reject) => {
    const connection = net.connect(socketPath);
    connection.once('connect', () => connection.end(JSON.stringify(argv), () => resolve(true)));
    connection.once('error', reject);
  });
}

/** Resolves with a handle {close()} for the first instance, or null when the
 * command line went to a running instance. */
async function acquire(profileDir, argv, onOpen) {
  const socketPath = path.join(profileDir, 'instance.sock');
  try {
    await handOver(socketPath, argv);
    return null;
  } catch (error) {
    if (error.code !== 'ECONNREFUSED' && error.code !== 'ENOENT') throw error;
  }
  fs.rmSync(socketPath, { force: true });
  const server = net.createServer((connection) => {
    let text = '';
    connection.setEncoding('utf8');
    connection.on('data', (chunk) => { text += chunk; });
    connection.on('end', () => {
      try {
        const args = JSON.parse(text);
        if (Array.isArray(args)) onOpen(args.map(String));
      } catch (error) {
        // Not a command line from another start: nothing to hand on.
      }
    });
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(socketPath, resolve);
  });
  fs.chmodSync(socketPath, 0o600);
  return {
    close: () => new Promise((resolve) => {
      server.close(() => resolve());
      fs.rmSync(socketPath, { force: true });
    }),
  };
}

module.exports = { acquire };
