'use strict';
// Over a slow link every byte counts: a page's style sheets and scripts are
// linked by version and kept by the browser, so the next page fetches none
// of them again, and what it does fetch comes compressed.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { adminPassword, serviceAndBrowser } = require('./harness');
const { loggedInPage } = require('./pageactions');

const running = serviceAndBrowser();

const staticKinds = new Set(['Stylesheet', 'Script', 'Image', 'Font']);

// What the browser does for the static files a page loads: per file the
// status the network gave it, or that its own cache served it.
async function watchStaticFiles(page) {
  const session = await page.context().newCDPSession(page);
  await session.send('Network.enable');
  const fetched = new Map();
  const fromCache = new Set();
  session.on('Network.requestServedFromCache', ({ requestId }) => fromCache.add(requestId));
  session.on('Network.responseReceived', ({ requestId, type, response }) => {
    if (!staticKinds.has(type) || response.url.startsWith('data:')) return;
    const cached = response.fromDiskCache || fromCache.has(requestId);
    fetched.set(response.url, cached ? 'Cache' : response.status);
  });
  return fetched;
}

test('the second page loads no style sheet, script or picture anew', { timeout: 120000 }, async () => {
  const page = await loggedInPage(running.browser, running.service, 'einsatzleiter', adminPassword, 'Einsatzleitung');
  await page.goto(`${running.service.url}/service.html?showsite=einsaetze`, { waitUntil: 'load' });
  const fetched = await watchStaticFiles(page);
  await page.goto(`${running.service.url}/service.html?action=start`, { waitUntil: 'load' });

  const links = await page.$$eval('link[rel=stylesheet], script[src]', (elements) =>
    elements.map((element) => element.getAttribute('href') ?? element.getAttribute('src')));
  assert.ok(links.length >= 5, links.join());
  for (const link of links) assert.match(link, /^\/[^?]+\?v=[0-9a-f]{12}$/, link);

  const fetchedAnew = [...fetched].filter(([, status]) => status === 200);
  assert.deepEqual(fetchedAnew, [], 'fetched again with 200 instead of coming from the cache or a 304');
  await page.close();
});

test('Chromium decodes the compressed style sheet to the bytes of the file', { timeout: 60000 }, async () => {
  const page = await running.browser.context.newPage();
  await page.goto(`${running.service.url}/`);
  const answer = await page.evaluate(async () => {
    const response = await fetch('/css/style.css', { cache: 'no-store' });
    const bytes = new Uint8Array(await response.arrayBuffer());
    let binary = '';
    for (const byte of bytes) binary += String.fromCharCode(byte);
    return { encoding: response.headers.get('content-encoding'), body: btoa(binary) };
  });
  assert.equal(answer.encoding, 'br');
  const file = fs.readFileSync(path.join(process.env.ZIRA_PROGRAM_DIR, 'html', 'css', 'style.css'));
  assert.equal(answer.body, file.toString('base64'));
  await page.close();
});
