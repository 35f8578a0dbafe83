'use strict';
// Every demo role follows the links of its pages: none leads to a page that
// is not set up for the role. An incident belongs to the standing situation,
// so the situation pages list it for every role.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { adminPassword, serviceAndBrowser } = require('./harness');
const { loggedInPage, submitForPage } = require('./pageactions');

const standing = 'Dauerlage Musterstadt';
const roles = [
  { benutzer: 'einsatzleiter', funktion: 'Einsatzleitung' },
  { benutzer: 'disponent', funktion: 'Disponent' },
  { benutzer: 'fernmelder', funktion: 'Fernmelder' },
  { benutzer: 'uhs', funktion: '*UHS*UHS Stadtfest', post: true },
];
// Pages per role at most; each site with the same parameter names counts once.
const maxPages = 60;

let incident;
const running = serviceAndBrowser({}, async ({ service, browser }) => {
  const chief = await loggedInPage(browser, service, 'einsatzleiter', adminPassword, 'Einsatzleitung');
  await chief.goto(`${service.url}/service.html?showsite=einsatzneu`);
  await chief.selectOption('[name=fieldSTICHWORT]', 'H1');
  await chief.fill('[name=fieldSTRASSE]', 'Bahnhofstraße');
  await chief.fill('[name=fieldHAUSNUMMER]', '7');
  await submitForPage(chief, '#einsatzformular button[type=submit]');
  incident = await chief.$eval('#einsatz', (e) => e.dataset.einsatznummer);
  await openStanding(chief, service);
  await chief.click('#lageeinsaetze summary');
  await chief.selectOption('#einsatzzuordnen [name=einsatznummer]', incident);
  // On success the form's script leads to the situation page.
  await Promise.all([chief.waitForNavigation(), chief.click('#einsatzzuordnen button[type=submit]')]);
  await chief.close();
});

async function openStanding(page, service) {
  await page.goto(`${service.url}/service.html?showlagesite=lageselect`);
  await submitForPage(page, `#lagenliste tr:has-text("${standing}") button:has-text("Lage öffnen")`);
}

// Links a crawl may follow: pages of this service that change nothing.
function followable(url, origin) {
  if (url.origin !== origin || !['/', '/service.html'].includes(url.pathname)) return false;
  const params = url.searchParams;
  if (params.has('action') && params.get('action') !== 'start') return false;
  return params.get('showlagesite') !== 'anhang';
}

// Sites are told apart by their name and the names of their parameters, so
// every incident or page of a list is not visited anew.
function siteKey(url) {
  const params = [...url.searchParams.keys()].sort();
  const named = ['showsite', 'showlagesite', 'ajax', 'ajaxlage', 'action']
    .map((name) => `${name}=${url.searchParams.get(name) ?? ''}`);
  return `${url.pathname}?${named.join('&')}&${params.join(',')}`;
}

// Visits the role's pages breadth first from its start page; answers each
// link that led to a page not set up for the role (or to no page at all), as
// "from -> to".
async function crawl(page, origin) {
  const dead = [];
  const seen = new Set();
  const queue = [{ url: new URL('/service.html?action=start', origin), from: 'Anmeldung' }];
  let visited = 0;
  while (queue.length > 0 && visited < maxPages) {
    const { url, from } = queue.shift();
    const key = siteKey(url);
    if (seen.has(key)) continue;
    seen.add(key);
    visited += 1;
    // Fragments that scripts load belong to the page: their links too.
    await page.goto(url.href, { waitUntil: 'networkidle' });
    const text = await page.textContent('body');
    const broken = /HTTP 404 Error|Interal Server Error|nicht vorhanden\.|Diese Seite ist für Sie gesperrt/.test(text);
    if (broken || await page.locator('#nichteingerichtet').count() > 0) {
      dead.push(`${from} -> ${url.pathname}${url.search}`);
    }
    const hrefs = await page.$$eval('a[href]', (links) => links.map((a) => a.href));
    for (const href of hrefs) {
      const next = new URL(href);
      if (followable(next, origin) && !seen.has(siteKey(next))) {
        queue.push({ url: next, from: `${url.pathname}${url.search}` });
      }
    }
  }
  return { dead, visited };
}

for (const role of roles) {
  test(`${role.benutzer} as ${role.funktion} finds no link to a page not set up`, { timeout: 180000 }, async () => {
    const { service, browser } = running;
    // A context of its own: each login keeps its own cookie.
    const context = await browser.context.browser().newContext();
    try {
      const page = await loggedInPage({ context }, service, role.benutzer, adminPassword, role.funktion);
      if (!role.post) await openStanding(page, service);
      const { dead, visited } = await crawl(page, service.url);
      assert.deepEqual(dead, []);
      assert.ok(visited >= 3, `only ${visited} pages reached`);
      if (!role.post) {
        // The standing situation lists the incident: a link where the role has
        // the incident site, its number as text where it has not.
        await page.goto(`${service.url}/service.html?showlagesite=command`);
        assert.ok(await page.locator(`text=Einsatz ${incident}`).count() > 0);
      }
    } finally {
      await context.close();
    }
  });
}
