'use strict';
// Stand-in of the operating system's protected per-user credential store: a
// JSON file in the profile that only the user may read or write (mode 0600
// in a 0700 directory). Values never leave it except to the launcher page.
const fs = require('fs');
const path = require('path');

class CredentialStore {
  constructor(profileDir) {
    this.file = path.join(profileDir, 'credentials.json');
  }

  read() {
    let text;
    try {
      text = fs.readFileSync(this.file, 'utf8');
    } catch (error) {
      if (error.code === 'ENOENT') return {};
      throw error;
    }
    let values = null;
    try {
      values = JSON.parse(text);
    } catch (error) {
      values = null;
    }
    // Said without the file's text: it holds credentials.
    if (!values || typeof values !== 'object' || Array.isArray(values)) {
      const error = new Error('The credential store is damaged.');
      error.code = 'EDAMAGED';
      throw error;
    }
    return values;
  }

  write(values) {
    const temporary = `${this.file}.${process.pid}.tmp`;
    fs.writeFileSync(temporary, JSON.stringify(values), { mode: 0o600 });
    fs.chmodSync(temporary, 0o600);
    fs.renameSync(temporary, this.file);
  }

  get(name) {
    const values = this.read();
    return Object.prototype.hasOwnProperty.call(values, name) ? values[name] : null;
  }

  set(name, value) {
    const values = this.read();
    values[name] = String(value);
    this.write(values);
  }

  /** Starts the store anew, a damaged one too. */
  clear() {
    this.write({});
  }

  remove(name) {
    const values = this.read();
    if (!Object.prototype.hasOwnProperty.call(values, name)) return;
    delete values[name];
    this.write(values);
  }
}

module.exports = { CredentialStore };
