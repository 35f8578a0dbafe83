'use strict';
// The demo first-aid post keeps its patient list and requests a patient's
// transport, which opens an incident at the post's address; a dispatcher
// works beside it as a second client.
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { adminPassword, serviceAndBrowser } = require('./harness');
const { loggedInPage, loggedInClient, submitForPage, openIncident } = require('./pageactions');

const post = 'UHS Stadtfest';
const doubleRequest = 'Achtung: Eine Transportanforderung wurde doppelt gestellt und daher ignoriert.';

let page;
let dispatcher;
let incident;
const running = serviceAndBrowser({}, async ({ service, browser }) => {
  dispatcher = await loggedInClient(service.url, 'disponent', adminPassword, 'Disponent');
  // Patients are registered for an incident.
  incident = await openIncident(dispatcher, { fieldSTICHWORT: 'RD1', fieldSTRASSE: 'Marktplatz', fieldMELDUNG: 'Stadtfest' });

  page = await loggedInPage(browser, service, 'uhs', adminPassword, `*UHS*${post}`);
});
after(() => dispatcher?.close());

// Registers a patient the way the patient entry form does, with the post's
// session; fields override the defaults (fieldUHS_NAME names the post), a
// field set to null is not sent.
async function admit(fields) {
  const form = {
    action: 'savepatuhs', fieldEINSATZNUMMER: incident, fieldUHS_NAME: post, fieldUHS_PAT: '1',
    fieldUHS_EINGANG: '12.06.2024 10:15', ...fields,
  };
  for (const [name, value] of Object.entries(form)) if (value === null) delete form[name];
  await page.request.post(`${running.service.url}/service.html`, { form });
}

async function showPatients() {
  await page.goto(`${running.service.url}/service.html?showsite=patienten`);
}

// The list's rows as the post sees them, by patient number.
async function patientRows() {
  const rows = await page.$$eval('#patientenliste tbody tr[data-patient]', (trs) => trs.map((tr) => ({
    id: tr.dataset.patient,
    name: tr.querySelector('.patname').textContent,
    sichtung: tr.querySelector('.sichtung').textContent,
    eingang: tr.querySelector('.eingang').textContent,
    transport: tr.querySelector('.transportnummer')?.textContent ?? '',
    status: tr.querySelector('.transport .estatus')?.textContent ?? '',
    link: tr.querySelector('.transport a')?.textContent ?? '',
    href: tr.querySelector('.transport a')?.getAttribute('href') ?? '',
  })));
  return new Map(rows.map((row) => [row.name, row]));
}

test('the patient list shows the patients still at this post', { timeout: 120000 }, async () => {
  // The demo post has two patients present and one discharged.
  const demo = ['Becker, Jonas', 'Schäfer, Lena'];
  await showPatients();
  assert.deepEqual([...(await patientRows()).keys()].sort(), demo);

  await admit({ fieldNAME: 'Meier', fieldVORNAME: 'Anna', fieldUHS_PRIO: 'T2' });
  // Without an arrival time the list falls back to the time of entry, and
  // without the post's own triage to the one of the incident's entry form.
  await admit({ fieldNAME: 'Kraus <b>', fieldVORNAME: 'Bernd', fieldSICHTUNGSKATEGORIE: 'T3', fieldUHS_EINGANG: null });
  await admit({ fieldNAME: 'Entlassen', fieldVORNAME: 'Eva', fieldUHS_AUSGANG: '12.06.2024 11:00' });
  await admit({ fieldNAME: 'Fremd', fieldVORNAME: 'Fritz', fieldUHS_NAME: 'UHS Nordheim' });

  await showPatients();
  assert.equal(await page.title(), 'Patienten | ZIRArivada');
  const rows = await patientRows();
  assert.deepEqual([...rows.keys()].sort(), [...demo, 'Kraus <b>, Bernd', 'Meier, Anna'].sort());

  const meier = rows.get('Meier, Anna');
  assert.equal(meier.sichtung, 'T2');
  assert.match(meier.eingang, /^12\.06\.2024 10:15/);
  const kraus = rows.get('Kraus <b>, Bernd');
  assert.equal(kraus.sichtung, 'T3');
  assert.match(kraus.eingang, /^\d\d\.\d\d\.\d{4} \d\d:\d\d/);
  for (const row of [meier, kraus]) {
    assert.equal(row.transport, '');
    assert.equal(row.link, 'Transport anfordern');
    assert.equal(row.href, `/service.html?showsite=transportanf&ID=${row.id}`);
  }

  // The menu and the start page lead to the list; it fits a phone's screen
  // without scrolling sideways, the transport buttons included.
  await page.setViewportSize({ width: 360, height: 740 });
  await page.goto(`${running.service.url}/service.html?action=start`);
  await Promise.all([page.waitForNavigation(), page.click('.kacheln >> text=Patienten')]);
  await Promise.all([page.waitForNavigation(), page.click('.kopf-menue >> text=Patienten')]);
  assert.equal(await page.title(), 'Patienten | ZIRArivada');
  const overflow = await page.$eval('.tabellenrahmen', (e) => e.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, `the patient list is ${overflow}px too wide on a phone`);
  await page.setViewportSize({ width: 1280, height: 720 });
  assert.doesNotMatch(running.service.log(), /Fehler bei SQL/);
});

test('a transport request opens one incident at the post', { timeout: 120000 }, async () => {
  await admit({ fieldNAME: 'Transport', fieldVORNAME: 'Tom', fieldUHS_PRIO: 'T1' });
  await showPatients();
  const { id } = (await patientRows()).get('Transport, Tom');

  await Promise.all([page.waitForNavigation(), page.click(`tr[data-patient="${id}"] .transport a`)]);
  assert.equal(await page.inputValue('[name=ID]'), id, 'the form names the patient of the list');
  // A second tab with the same form sends the request once more.
  const second = await running.browser.context.newPage();
  await second.goto(page.url());

  await page.selectOption('[name=STICHWORT]', { label: 'RD1 - Notfall ohne Notarzt' });
  await page.fill('[name=meldung]', 'Verdacht auf Fraktur, liegend');
  await page.fill('[name=fieldZIELORT]', 'Klinikum Musterstadt');
  await submitForPage(page, '#transportformular button[type=submit]');

  assert.equal(await page.title(), 'Patienten | ZIRArivada');
  const [, transport] = /^Einsatz "(\d+)" erstellt\.$/.exec(await page.textContent('.meldung')) ?? [];
  assert.ok(transport, await page.textContent('.meldung'));
  assert.notEqual(transport, incident);
  const requested = (await patientRows()).get('Transport, Tom');
  assert.deepEqual([requested.transport, requested.status, requested.link], [transport, 'Erfasst', ''],
    'the list names the transport and does not offer it again');

  await second.selectOption('[name=STICHWORT]', { label: 'RD2 - Notfall mit Notarzt' });
  await submitForPage(second, '#transportformular button[type=submit]');
  assert.equal(await second.textContent('.meldung'), doubleRequest);
  assert.equal(await second.textContent(`tr[data-patient="${id}"] .transport .transportnummer`), transport);
  await second.close();

  // The dispatcher sees one new incident, at the post's address, with the
  // post's keyword and report.
  const open = await dispatcher.get({ ajax: 'einsaetze_liste' });
  assert.equal(open.split('Rathaus Musterstadt').length - 1, 1, open);
  const view = await dispatcher.get({ showsite: 'einsatz', einsatznummer: transport });
  assert.match(view, /<h1>Einsatz \d+: RD1 <small>Notfall ohne Notarzt<\/small><\/h1>/);
  assert.match(view, /<dd>Rathaus Musterstadt Hauptstraße 1<br>Musterstadt Mitte<\/dd>/);
  assert.match(view, /<dd>Verdacht auf Fraktur, liegend<\/dd>/);
});
