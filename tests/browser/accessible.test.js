'use strict';
// The main pages of every role checked by axe-core on a phone and a desktop:
// no serious or critical finding. Each role logs in through the login form
// in a browser context of its own.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { adminPassword, serviceAndBrowser } = require('./harness');
const { loggedInClient, loggedInSession, openIncident, openSituation } = require('./pageactions');

const axeScript = require.resolve('axe-core/axe.min.js');
const screens = [
  { name: 'phone', width: 390, height: 844 },
  { name: 'desktop', width: 1280, height: 800 },
];

let incident;
const running = serviceAndBrowser({}, async ({ service }) => {
  // An incident with a resource at it: the resources page then lists
  // resources with and without an incident.
  const dispatcher = await loggedInClient(service.url, 'disponent', adminPassword, 'Disponent');
  try {
    incident = await openIncident(dispatcher, {
      fieldSTICHWORT: 'F2', fieldSTRASSE: 'Hauptstrasse', fieldHAUSNUMMER: '7', fieldMELDUNG: 'Rauch aus Dachstuhl',
    });
    assert.equal(await dispatcher.post({ action: 'emdispo', einsatznummer: incident, rufname: 'Florian Musterstadt 1/44-1' }), 'ok');
    // A closed one, which the search of the closed list finds (and a search that finds none).
    const closed = await openIncident(dispatcher, { fieldSTICHWORT: 'F2', fieldSTRASSE: 'Hauptstrasse', fieldHAUSNUMMER: '9' });
    await dispatcher.post({ action: 'closeeinsatz', einsatznummer: closed });
  } finally {
    await dispatcher.close();
  }
});

// The serious and critical findings of the page as it is shown, one line
// per rule with the nodes it names.
async function findings(page) {
  await page.addScriptTag({ path: axeScript });
  const violations = await page.evaluate(async () => (await window.axe.run(document)).violations);
  return violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
}

// Opens each site (a query of /service.html) on each screen, after the
// fragments the page loads by script have arrived, and collects findings.
async function check(page, queries) {
  const found = [];
  for (const screen of screens) {
    await page.setViewportSize({ width: screen.width, height: screen.height });
    for (const query of queries) {
      await page.goto(`${running.service.url}/service.html?${query}`, { waitUntil: 'networkidle' });
      // The page itself, not one that stands in for it.
      assert.doesNotMatch(await page.title(), /^(Anmeldung|Seite nicht eingerichtet|Keine Lage ausgewählt) /, query);
      for (const line of await findings(page)) found.push(`${query} on a ${screen.name}: ${line}`);
    }
  }
  return found;
}

// The pages every function of the command staff opens in the standing
// situation: the message form opens with a reference, and the message shown
// is one that waits for this function, so its state buttons are on it.
const situationPages = (nummer) => ['showlagesite=lageselect', 'showlagesite=command',
  'showlagesite=command&bezug=1', `showlagesite=lageeintrag&nummer=${nummer}`, 'showlagesite=lageverlauf',
  'showlagesite=auftragsverfolgung'];

const roles = [
  {
    benutzer: 'disponent', funktion: 'Disponent', situation: true,
    queries: () => ['showsite=start', 'showsite=passwort', 'showsite=einsaetze',
      `showsite=einsatz&einsatznummer=${incident}`, 'showsite=einsatzneu', 'showsite=einsatzmittel',
      'showsite=ereignisse', 'showsite=lagekarte', 'showsite=einsaetzegeschlossen&suche=Neudorf', 'showsite=einsaetzegeschlossen&suche=Hauptstrasse',
      ...situationPages(2)],
  },
  {
    benutzer: 'admin', funktion: 'Einsatzleitung', situation: true,
    queries: () => ['showsite=start', 'showsite=einsaetze', `showsite=einsatz&einsatznummer=${incident}`,
      'showsite=einsatzmittel', 'showsite=lagekarte', ...situationPages(3)],
  },
  {
    benutzer: 'einsatzleiter', funktion: 'Abschnittsleitung Nord', situation: true,
    queries: () => ['showsite=start', ...situationPages(2)],
  },
  {
    benutzer: 'fernmelder', funktion: 'Fernmelder', situation: true,
    queries: () => ['showsite=start', 'showsite=passwort', ...situationPages(1)],
  },
  {
    // A crew by its vehicle's call sign; the demo puts this one at work on an incident.
    benutzer: 'besatzung', funktion: 'Florian Musterstadt 2/19-1',
    queries: () => ['showsite=fahrzeug', 'showsite=start'],
  },
  {
    benutzer: 'uhs', funktion: '*UHS*UHS Stadtfest',
    queries: () => ['showsite=start', 'showsite=patienten', 'showsite=uhspro', 'showsite=editpatuhs&id=1',
      'showsite=transportanf', 'showsite=uhs_gesamtsuche'],
  },
];

test('the login page has no serious accessibility finding', { timeout: 60000 }, async () => {
  const context = await running.browser.context.browser().newContext();
  try {
    const page = await context.newPage();
    const found = [];
    for (const screen of screens) {
      await page.setViewportSize({ width: screen.width, height: screen.height });
      await page.goto(`${running.service.url}/`);
      for (const line of await findings(page)) found.push(`login on a ${screen.name}: ${line}`);
    }
    assert.deepEqual(found, []);
  } finally {
    await context.close();
  }
});

for (const role of roles) {
  test(`the main pages of ${role.funktion} have no serious accessibility finding`, { timeout: 240000 }, async () => {
    const { service, browser } = running;
    const session = await loggedInSession(browser, service, role.benutzer, adminPassword, role.funktion);
    try {
      if (role.situation) await openSituation(session.page, service, 'Dauerlage Musterstadt');
      assert.deepEqual(await check(session.page, role.queries()), []);
    } finally {
      await session.close();
    }
  });
}

test('every control reached by keyboard shows a focus ring', { timeout: 60000 }, async () => {
  const { service, browser } = running;
  const session = await loggedInSession(browser, service, 'disponent', adminPassword, 'Disponent');
  try {
    const { page } = session;
    await page.goto(`${service.url}/service.html?showsite=einsatz&einsatznummer=${incident}`, { waitUntil: 'networkidle' });
    const reached = new Set();
    const without = [];
    for (let step = 0; step < 40; step++) {
      await page.keyboard.press('Tab');
      const focused = await page.evaluate(() => {
        const e = document.activeElement;
        const style = getComputedStyle(e);
        return {
          kind: e.matches('.button, button') ? 'button' : e.tagName.toLowerCase(),
          name: `${e.tagName.toLowerCase()} "${(e.textContent || e.name || '').trim().slice(0, 30)}"`,
          ring: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 3,
        };
      });
      reached.add(focused.kind);
      if (!focused.ring) without.push(focused.name);
    }
    assert.deepEqual(without, []);
    for (const kind of ['a', 'button', 'input', 'select', 'textarea']) assert.ok(reached.has(kind), `no ${kind} reached`);
  } finally {
    await session.close();
  }
});
