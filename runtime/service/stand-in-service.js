'use strict';
// The stand-in of the Vorlan service on loopback: the web application that
// the launcher loads into its frame, the update-check endpoint (scripted per
// test), the auth and account endpoints of the kept sign-in, and the
// download and web-site pages. It records every request, with the form
// fields of POSTs.
const fs = require('fs');
const http = require('http');
const https = require('https');
const path = require('path');
const { standInCertificates } = require('./certificates');

const REPO_ROOT = path.resolve(__dirname, '..', '..');
const WEBAPP_DIR = path.join(__dirname, 'webapp');
const STATIC = {
  '/vendor/angular.js': path.join(REPO_ROOT, 'node_modules', 'angular', 'angular.js'),
  '/webapp/app.js': path.join(WEBAPP_DIR, 'app.js'),
  '/webapp/app.css': path.join(WEBAPP_DIR, 'app.css'),
};
const UPDATE_CHECK_PATH = '/api/v1/client/desktop/updatecheck';
const CURRENT = { status: 200, body: { current: '0.9.0', minimal: '0.9.0' } };
const ACCOUNT_PATHS = ['/api/v1/auth/', '/api/v1/account/'];

function escapeAttribute(text) {
  return String(text).replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');
}

class StandInService {
  constructor() {
    this.requests = [];
    this.updateAnswers = [];
    this.updateAnswer = CURRENT;
    this.failingAppLoads = 0;
    // Paths that answer with a redirect, to the address given.
    this.redirects = {};
    this.webApp = { apiversion: '1.1', withVorlanPlugin: true };
    // Answers of the auth and account endpoints by path (after the API
    // base), each {status, body, delay, headers}.
    this.accountAnswers = {
      'users/apptoken/': { status: 200, body: { success: true, application_token: 'apptoken-from-stand-in-3f9a' } },
      'users/apptoken/refresh': { status: 200, body: { success: true, access_token: 'access-after-refresh-71c2', refresh_token: 'refresh-after-refresh-d44e' } },
      'auth/conjure': { status: 200, body: { success: true } },
    };
    this.server = http.createServer((request, response) => this.handle(request, response));
    this.timers = new Set();
    this.sockets = new Set();
    this.server.on('connection', (socket) => {
      this.sockets.add(socket);
      socket.on('close', () => this.sockets.delete(socket));
    });
  }

  async start(port = 0) {
    await new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(port, '127.0.0.1', resolve);
    });
    this.origin = `http://127.0.0.1:${this.server.address().port}`;
    return this;
  }

  /** Serves the same over TLS as well, with the certificate that the
   * stand-in certificate authority signed; sets `secureOrigin`. */
  async startSecure() {
    const { cert, key } = standInCertificates();
    this.secureServer = https.createServer({ cert, key }, (request, response) => this.handle(request, response));
    this.secureServer.on('connection', (socket) => {
      this.sockets.add(socket);
      socket.on('close', () => this.sockets.delete(socket));
    });
    await new Promise((resolve, reject) => {
      this.secureServer.once('error', reject);
      this.secureServer.listen(0, '127.0.0.1', resolve);
    });
    this.secureOrigin = `https://127.0.0.1:${this.secureServer.address().port}`;
    return this;
  }

  async stop() {
    for (const timer of this.timers) clearTimeout(timer);
    for (const socket of this.sockets) socket.destroy();
    const servers = [this.server, this.secureServer].filter(Boolean);
    await Promise.all(servers.map((server) => new Promise((resolve) => server.close(() => resolve()))));
  }

  /** The service object for the launcher's --vorlan file. */
  serviceObject() {
    return {
      appUrl: `${this.origin}/?app=1`,
      accountUrl: `${this.origin}/account/`,
      accountApiUrl: `${this.origin}/api/v1/account/`,
      authApiUrl: `${this.origin}/api/v1/auth/`,
      updateCheckUrl: `${this.origin}${UPDATE_CHECK_PATH}`,
    };
  }

  writeServiceFile(file) {
    fs.writeFileSync(file, JSON.stringify(this.serviceObject(), null, 2));
    return file;
  }

  // A delayed answer, dropped when the service stops.
  later(fn, delay) {
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      fn();
    }, delay);
    this.timers.add(timer);
  }

  /**
   * Answers of the update check, in order; the last one stays for later
   * checks. An answer: {status, body (an object is sent as JSON, a string
   * as it is), delay (ms)}.
   */
  scriptUpdateCheck(...answers) {
    this.updateAnswers = answers.slice(0, -1);
    this.updateAnswer = answers[answers.length - 1];
  }

  requestsTo(pathname) {
    return this.requests.filter((request) => request.path === pathname);
  }

  appRequests() {
    return this.requests.filter((request) => request.path === '/' && request.query.app === '1');
  }

  handle(request, response) {
    const url = new URL(request.url, this.origin);
    const record = {
      method: request.method,
      path: url.pathname,
      query: Object.fromEntries(url.searchParams),
      headers: request.headers,
      time: Date.now(),
    };
    this.requests.push(record);
    if (Object.prototype.hasOwnProperty.call(this.redirects, url.pathname)) {
      response.writeHead(302, { Location: this.redirects[url.pathname], 'Cache-Control': 'no-store' });
      return response.end();
    }
    if (url.pathname === UPDATE_CHECK_PATH) return this.answerUpdateCheck(response);
    const account = ACCOUNT_PATHS.find((base) => url.pathname.startsWith(base));
    if (account && request.method === 'POST') return this.answerAccount(request, response, record, url.pathname.slice(account.length));
    if (url.pathname === '/' && url.searchParams.get('app') === '1') {
      if (this.failingAppLoads > 0) {
        this.failingAppLoads--;
        request.socket.destroy();
        return undefined;
      }
      return this.sendWebApp(response);
    }
    if (STATIC[url.pathname]) return this.sendFile(response, STATIC[url.pathname]);
    if (url.pathname.startsWith('/download/')) {
      return this.send(response, 200, 'application/octet-stream', 'stand-in download\n');
    }
    if (url.pathname === '/') {
      return this.send(response, 200, 'text/html; charset=utf-8', '<!DOCTYPE html><title>Vorlan</title><h1>Vorlan</h1>');
    }
    return this.send(response, 404, 'text/plain', 'Not found\n');
  }

  answerAccount(request, response, record, endpoint) {
    let body = '';
    request.setEncoding('utf8');
    request.on('data', (chunk) => { body += chunk; });
    request.on('end', () => {
      record.body = body;
      record.form = Object.fromEntries(new URLSearchParams(body));
      const answer = this.accountAnswers[endpoint] || { status: 404, body: { success: false } };
      const reply = () => {
        if (!response.destroyed) this.send(response, answer.status, 'application/json', JSON.stringify(answer.body), answer.headers);
      };
      if (answer.delay) this.later(reply, answer.delay);
      else reply();
    });
  }

  answerUpdateCheck(response) {
    const answer = this.updateAnswers.length ? this.updateAnswers.shift() : this.updateAnswer;
    const body = typeof answer.body === 'string' ? answer.body : JSON.stringify(answer.body === undefined ? {} : answer.body);
    const reply = () => {
      if (!response.destroyed) this.send(response, answer.status || 200, 'application/json', body);
    };
    if (answer.delay) this.later(reply, answer.delay);
    else reply();
  }

  sendWebApp(response) {
    const html = fs.readFileSync(path.join(WEBAPP_DIR, 'index.html'), 'utf8')
      .replace('__APIVERSION__', escapeAttribute(this.webApp.apiversion))
      .replace('__WITH_PLUGIN__', this.webApp.withVorlanPlugin ? 'true' : 'false');
    this.send(response, 200, 'text/html; charset=utf-8', html);
  }

  sendFile(response, file) {
    const type = file.endsWith('.css') ? 'text/css' : 'text/javascript';
    this.send(response, 200, `${type}; charset=utf-8`, fs.readFileSync(file));
  }

  send(response, status, type, body, headers = {}) {
    response.writeHead(status, { 'Content-Type': type, 'Cache-Control': 'no-store', ...headers });
    response.end(body);
  }
}

module.exports = { StandInService };
