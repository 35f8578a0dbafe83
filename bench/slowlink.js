'use strict';
// The service's pages as a command post sees them over its mobile link:
// Chromium with its network throttled to 1 Mbit/s each way and 100 ms
// latency, its cache on. Called by slowlink.sh with the service's address;
// the password of the demo accounts comes in ZIRA_PASSWORD.
//
//   node bench/slowlink.js URL [REPEATS]
//
// Each repetition is a new browser profile: the bytes of its first page (the
// login form) and of its first page after the login; then, the cache warm,
// the timed navigation from the start page to the incident list beside that
// page's HTML fetched alone.
const { startBrowser } = require('../tests/browser/harness');

const base = process.argv[2];
const repeats = Number(process.argv[3] || 3);
const password = process.env.ZIRA_PASSWORD;
const account = { benutzer: 'einsatzleiter', funktion: 'Einsatzleitung' };
const startPage = `${base}/service.html?showsite=start`;
const listPage = `${base}/service.html?showsite=einsaetze`;

// 1 Mbit/s is 125 000 bytes per second.
const slowLink = { offline: false, latency: 100, downloadThroughput: 125000, uploadThroughput: 125000 };

// A fresh profile, so that the first page finds an empty cache; a slow link
// takes its time.
async function freshBrowser() {
  const browser = await startBrowser();
  browser.context.setDefaultTimeout(120000);
  return browser;
}

// Throttles the page's link and counts the bytes that arrive over it
// (headers included; answers from the cache count nothing).
async function throttledPage(context) {
  const page = context.pages()[0] ?? await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Network.setCacheDisabled', { cacheDisabled: false });
  await cdp.send('Network.emulateNetworkConditions', slowLink);
  const meter = { bytes: 0, requests: 0 };
  cdp.on('Network.loadingFinished', (event) => {
    meter.bytes += event.encodedDataLength;
    if (event.encodedDataLength > 0) meter.requests += 1;
  });
  return { page, meter };
}

// What step returns, with the bytes and requests over the link while it
// runs and until the page is quiet.
async function transferOf(page, meter, step) {
  const before = { ...meter };
  const result = await step();
  await page.waitForLoadState('networkidle');
  return { result, bytes: meter.bytes - before.bytes, requests: meter.requests - before.requests };
}

async function login(page) {
  await page.fill('#benutzer', account.benutzer);
  await page.fill('#passwort', password);
  await page.selectOption('#funktion', account.funktion);
  await Promise.all([page.waitForNavigation(), page.click('form button[type=submit]')]);
  if ((await page.locator('input[name=action][value=anmelden]').count()) > 0) {
    throw new Error(`login as ${account.benutzer} failed`);
  }
}

// Milliseconds from the navigation's start to the end of the page's load
// event, as the browser's own navigation timing gives them: the same clock
// as htmlAlone's, without the round trips that drive the browser.
async function navigationTime(page, url) {
  await page.goto(url, { waitUntil: 'load' });
  return page.evaluate(() => new Promise((resolve, reject) => {
    let tries = 200; // the load event has fired: its end follows within moments
    const settled = () => {
      const entry = performance.getEntriesByType('navigation')[0];
      if (entry && entry.loadEventEnd > 0) resolve(entry.loadEventEnd - entry.startTime);
      else if (--tries > 0) setTimeout(settled, 10);
      else reject(new Error('the page has no end of its load event'));
    };
    settled();
  }));
}

// Milliseconds to fetch the page's HTML alone, over the same link and
// session, without its stylesheets, scripts and pictures; and its size.
async function htmlAlone(page, url) {
  const fetched = await page.evaluate(async (target) => {
    const started = performance.now();
    const answer = await fetch(target, { cache: 'no-store', credentials: 'same-origin' });
    const body = new Uint8Array(await answer.arrayBuffer());
    const ms = performance.now() - started;
    const loginForm = new TextDecoder('windows-1252').decode(body).includes('value="anmelden"');
    return { ms, bytes: body.length, loginForm };
  }, url);
  if (fetched.loginForm) throw new Error(`${url} answered the login form: the session is gone`);
  return fetched;
}

async function repetition() {
  const browser = await freshBrowser();
  try {
    const { page, meter } = await throttledPage(browser.context);
    const first = await transferOf(page, meter, () => page.goto(`${base}/`, { waitUntil: 'load' }));
    const loggedIn = await transferOf(page, meter, () => login(page));
    await page.goto(startPage, { waitUntil: 'load' });
    const warm = await transferOf(page, meter, () => navigationTime(page, listPage));
    const html = await htmlAlone(page, listPage);
    return { first, loggedIn, warm, navigation: warm.result, html };
  } finally {
    await browser.close();
  }
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

const kb = (bytes) => `${(bytes / 1024).toFixed(0)} KB`;

async function main() {
  if (!base || !password) throw new Error('usage: ZIRA_PASSWORD=... node slowlink.js URL [REPEATS]');
  const runs = [];
  for (let i = 1; i <= repeats; i += 1) {
    const run = await repetition();
    runs.push(run);
    console.log(`round ${i}:     login page ${kb(run.first.bytes)} in ${run.first.requests} requests, `
      + `first page after login ${kb(run.loggedIn.bytes)} in ${run.loggedIn.requests}; `
      + `start page -> incident list ${run.navigation.toFixed(0)} ms, its HTML alone ${run.html.ms.toFixed(0)} ms`);
  }
  const pick = (f) => median(runs.map(f));
  const navigation = pick((r) => r.navigation);
  const html = pick((r) => r.html.ms);
  const ratio = pick((r) => r.navigation / r.html.ms);
  const firstBytes = pick((r) => r.first.bytes);
  console.log(`link:        ${slowLink.downloadThroughput * 8 / 1e6} Mbit/s each way, ${slowLink.latency} ms latency, cache on`);
  console.log(`navigation:  ${navigation.toFixed(0)} ms start page -> incident list with a warm cache `
    + `(${kb(pick((r) => r.warm.bytes))} over the link), its HTML alone ${html.toFixed(0)} ms (${kb(runs[0].html.bytes)})`);
  console.log(`ratio:       ${ratio.toFixed(2)} (navigation / HTML alone, median of ${repeats}; goal <= 1.20)`);
  console.log(`first page:  ${kb(firstBytes)} (login page of a new browser; goal <= 300 KB)`);
  console.log(`after login: ${kb(pick((r) => r.loggedIn.bytes))} (the first page after the login)`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
