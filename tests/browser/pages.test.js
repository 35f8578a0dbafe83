'use strict';
// The default installation's pages, exports and client functions, used by a
// dispatcher of the demo data.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { adminPassword, serviceAndBrowser } = require('./harness');
const { loggedInPage, showsLoginForm, submitForPage } = require('./pageactions');

let page;
const running = serviceAndBrowser({}, async ({ service, browser }) => {
  page = await loggedInPage(browser, service, 'disponent', adminPassword, 'Disponent');
});

test('a dispatcher writes the station log', { timeout: 60000 }, async () => {
  await Promise.all([page.waitForNavigation(), page.click('.kacheln >> text=Wachbuch')]);
  assert.equal(await page.title(), 'Wachbuch | ZIRArivada');
  await page.selectOption('[name=fieldTYP]', 'Technik');
  await page.fill('[name=fieldEINTRAG]', 'Atemschutzgeräte geprüft; "alle" einsatzbereit');
  await submitForPage(page, '#wachbuchformular button[type=submit]');

  assert.equal(await page.textContent('.meldung'), 'Daten gespeichert.');
  const [who, entry] = await page.$$eval('#wachbuch tbody tr:first-child td', (tds) => tds.map((td) => td.innerText));
  assert.match(who, /\ndisponent Technik$/);
  assert.equal(entry, 'Atemschutzgeräte geprüft; "alle" einsatzbereit');
});

test('a site the function has not been given says so and leads back', { timeout: 60000 }, async () => {
  await page.goto(`${running.service.url}/service.html?showsite=patienten`);
  assert.equal(await page.title(), 'Seite nicht eingerichtet | ZIRArivada');
  assert.equal(await page.textContent('#nichteingerichtet p'), 'Diese Seite ist für die Funktion Disponent nicht eingerichtet.');
  assert.ok(await page.isVisible('#abmelden'), 'the page stands in the layout, with its menu');
  await Promise.all([page.waitForNavigation(), page.click('#zurstartseite')]);
  assert.equal(await page.title(), 'Start | ZIRArivada');
});

test('exports answer other programs that log in with user and password', { timeout: 60000 }, async () => {
  const exported = async (name) => {
    const query = new URLSearchParams({ export: name, benutzer: 'disponent', passwort: adminPassword });
    const reply = await fetch(`${running.service.url}/service.html?${query}`);
    return Buffer.from(await reply.arrayBuffer()).toString('latin1');
  };
  const resources = (await exported('einsatzmittel')).split('\r');
  assert.equal(resources[0], 'Rufname;Status;Typ;Wache;Standort;Einsatznummer');
  assert.ok(resources.includes(
    '"Florian Musterstadt 1/10-1";2;"ELW 1";"Feuerwache Musterstadt";"Feuerwache Musterstadt";'),
  resources.join('\n'));
  // The open incidents: the demo data's one running incident.
  const incidents = (await exported('einsaetze')).split(/\r\n?/);
  assert.equal(incidents[0], 'Einsatznummer;Status;Stichwort;Klartext;Ort;Ortsteil;Strasse;Hausnummer;Eroeffnet');
  assert.match(incidents[1],
    /^\d+;Alarmiert;"H Wasser";"Wasser im Gebäude \/ Unwetter";"Musterstadt";"Nordheim";"Lindenallee";"20";/);
  assert.deepEqual(incidents.slice(2), [''], incidents.join('\n'));
  // A failing statement would leave its block as empty as a table without rows.
  assert.doesNotMatch(running.service.log(), /Fehler bei SQL/);
});

const screens = [
  { name: 'phone', width: 360, height: 740 },
  { name: 'tablet', width: 768, height: 1024 },
];
const sites = ['start', 'wachbuch', 'passwort', 'einsaetze', 'einsatzneu', 'einsatzmittel',
  'unwetterliste', 'wacheinteilung'];

test('pages fit phone and tablet screens without sideways scrolling', { timeout: 60000 }, async () => {
  for (const screen of screens) {
    await page.setViewportSize({ width: screen.width, height: screen.height });
    for (const site of sites) {
      await page.goto(`${running.service.url}/service.html?showsite=${site}`);
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      assert.ok(overflow <= 0, `${site} on a ${screen.name} is ${overflow}px too wide`);
      assert.ok(await page.isVisible('#abmelden'), `${site} on a ${screen.name} hides the logout`);
    }
  }
  await page.setViewportSize({ width: 1280, height: 800 });
});

test('client functions load fragments and insert text at the cursor', { timeout: 60000 }, async () => {
  await page.goto(`${running.service.url}/service.html?showsite=start`);
  const inserted = await page.evaluate(() => {
    const area = document.createElement('textarea');
    area.id = 'content';
    document.body.append(area);
    area.value = 'Hallo Welt';
    area.setSelectionRange(6, 6);
    insertTextAtCursor(area, 'schöne ');
    const atCursor = area.value;
    area.setSelectionRange(0, 5);
    insertTextAtCursor(area, 'Guten Tag,');
    return [atCursor, area.value, area.selectionStart];
  });
  assert.deepEqual(inserted, ['Hallo schöne Welt', 'Guten Tag, schöne Welt', 10]);

  await page.evaluate(() => {
    document.body.insertAdjacentHTML('beforeend', '<div id="ziel"></div>');
    loaddiv('ziel', 'passwort');
  });
  await page.waitForSelector('#ziel form#kennwort');

  // Once the session is gone, a fragment request leads to the login form.
  await page.evaluate(() => fetch('/service.html?action=logout'));
  await Promise.all([page.waitForNavigation(), page.evaluate(() => loaddiv('ziel', 'passwort'))]);
  assert.ok(await showsLoginForm(page));
});
