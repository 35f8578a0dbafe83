'use strict';
// The real program on a fresh copy of the program folder, and Debian's
// Chromium driven through playwright-core. Nothing is downloaded: the browser
// is the system's, the service listens on 127.0.0.1 only.
const { before, after } = require('node:test');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const adminPassword = 'Browser-Test-1';

function programFolder() {
  const folder = process.env.ZIRA_PROGRAM_DIR;
  if (!folder || !fs.existsSync(path.join(folder, 'zirarivada'))) {
    throw new Error('ZIRA_PROGRAM_DIR must name a built program folder (build/program)');
  }
  return folder;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The installation data of the built program folder, without its database,
// its log and the binary (which runs from where it was built, with --home).
function copyInstallation(source, target) {
  const root = path.resolve(source);
  const skipped = new Set(['VAZI.fdb', 'zirarivada', 'zirarivada.log']);
  fs.cpSync(source, target, {
    recursive: true,
    filter: (file) => path.dirname(path.resolve(file)) !== root || !skipped.has(path.basename(file)),
  });
}

// A memory file system where there is one: the embedded database is made
// and released there without waiting for the disk.
function scratchFolder(prefix) {
  const base = fs.existsSync('/dev/shm') ? '/dev/shm' : os.tmpdir();
  return fs.mkdtempSync(path.join(base, prefix));
}

// The geocoding service the program asks for the coordinates of new
// incidents: a stand-in on this machine that places every address at the
// same point, so that nothing leaves it.
const geocodedPlace = { lat: '50.1109', lon: '8.6821' };

function startGeocoder() {
  const server = http.createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/xml' });
    response.end(`<searchresults><place lat='${geocodedPlace.lat}' lon='${geocodedPlace.lon}'/></searchresults>`);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function withGeocoder(ini, port) {
  return `${ini}\r\n[Koordinaten]\r\nURL=http://127.0.0.1:${port}/search?q=%STRASSE%+%HAUSNUMMER%+,%PLZ%+%ORT%&format=xml\r\n`;
}

function withPort(ini, port) {
  const line = `Port=${port}`;
  if (/^Port=.*$/m.test(ini)) return ini.replace(/^Port=.*$/m, line);
  return `${ini}\r\n[HTTP-Server]\r\n${line}\r\n`;
}

// Starts the program headless on a new temporary program folder. With demo,
// the new database holds the demo master data (functions, users, posts);
// every account then has the administrator's password. ini: further sections
// of the program's zirarivada.ini.
async function startService({ demo = true, timeoutMs = 120000, ini: extraIni = '' } = {}) {
  const source = programFolder();
  const home = scratchFolder('zira-browser-');
  copyInstallation(source, home);
  const port = await freePort();
  const geocoder = await startGeocoder();
  const iniFile = path.join(home, 'zirarivada.ini');
  const ini = withGeocoder(withPort(fs.readFileSync(iniFile, 'latin1'), port), geocoder.address().port);
  fs.writeFileSync(iniFile, `${ini}\r\n${extraIni}`, 'latin1');

  const args = ['--headless', '--home', home].concat(demo ? ['--demo'] : []);
  const child = spawn(path.join(source, 'zirarivada'), args, {
    // Firebird's lock files of its own: an engine of another program on this
    // machine that hangs must not hold this one up.
    env: { ...process.env, ZIRARIVADA_ADMIN_PASSWORD: adminPassword, FIREBIRD_LOCK: path.join(home, 'firebird') },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  const logFile = path.join(home, 'zirarivada.log');
  const readLog = () => (fs.existsSync(logFile) ? fs.readFileSync(logFile, 'latin1') : '');
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve(code ?? signal)));

  const listening = new Promise((resolve, reject) => {
    const timer = setTimeout(
      () => reject(new Error(`service did not start:\n${output}\nLog:\n${readLog()}`)), timeoutMs);
    const collect = (chunk) => {
      output += chunk;
      const match = /HTTP-Server erreichbar auf Port "(\d+)"/.exec(output);
      if (match) {
        clearTimeout(timer);
        resolve(Number(match[1]));
      }
    };
    child.stdout.on('data', collect);
    child.stderr.on('data', collect);
    exited.then((code) => {
      clearTimeout(timer);
      reject(new Error(`service ended (${code}) before listening:\n${output}\nLog:\n${readLog()}`));
    });
  });

  let boundPort;
  try {
    boundPort = await listening;
  } catch (error) {
    child.kill('SIGKILL');
    geocoder.close();
    geocoder.closeAllConnections();
    fs.rmSync(home, { recursive: true, force: true });
    throw error;
  }

  return {
    url: `http://127.0.0.1:${boundPort}`,
    log: readLog,
    // SIGTERM runs the shutdown sequence; a program that hangs is killed.
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        const killer = setTimeout(() => child.kill('SIGKILL'), 30000);
        await exited;
        clearTimeout(killer);
      }
      geocoder.close();
      geocoder.closeAllConnections();
      fs.rmSync(home, { recursive: true, force: true });
    },
  };
}

// Chromium with a fresh profile that is removed again on close().
async function startBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zira-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    // Metro scrolls smoothly unless motion is reduced: a click would then
    // land while the page still scrolls its target into view.
    reducedMotion: 'reduce',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  context.setDefaultTimeout(15000);
  return {
    context,
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// For a test file: a service and a browser started before its scenarios and
// stopped after them, reached through the returned object's fields. The
// file's own preparation goes into prepare: top-level hooks of node's test
// runner run side by side, not one after the other.
function serviceAndBrowser(serviceOptions, prepare = async () => {}) {
  const running = {};
  before(async () => {
    running.service = await startService(serviceOptions);
    running.browser = await startBrowser();
    await prepare(running);
  });
  after(async () => {
    await running.browser?.close();
    await running.service?.stop();
  });
  return running;
}

module.exports = { adminPassword, geocodedPlace, serviceAndBrowser, startBrowser };
