'use strict';
// A patient along the chain: the demo first-aid post registers and triages
// a patient and requests its transport; the dispatcher, a second client,
// sees the post's category on the transport incident's mass-casualty list
// and, once a vehicle is assigned, that vehicle; the post's list follows by
// itself, most urgent first, and the patient's history tells each step.
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { adminPassword, serviceAndBrowser } = require('./harness');
const { loggedInPage, loggedInClient, submitForPage, answerText } = require('./pageactions');

const ambulance = 'Rotkreuz Musterstadt 1/83-1';
const ranks = { I: 1, II: 2, III: 3, IV: 4 };

let page;
let dispatcher;
const running = serviceAndBrowser({}, async ({ service, browser }) => {
  dispatcher = await loggedInClient(service.url, 'disponent', adminPassword, 'Disponent');
  page = await loggedInPage(browser, service, 'uhs', adminPassword, '*UHS*UHS Stadtfest');
  await page.setViewportSize({ width: 1024, height: 768 });
});
after(() => dispatcher?.close());

async function register(name, category) {
  await page.goto(`${running.service.url}/service.html?showsite=uhspro`);
  await page.fill('#aufnahme [name=fieldNAME]', name);
  await page.fill('#aufnahme [name=fieldVORNAME]', 'Kette');
  await page.fill('#aufnahme [name=fieldGEBDATUM]', '120380');
  await page.selectOption('#aufnahme [name=fieldUHS_PRIO]', category);
  await submitForPage(page, '#aufnahme button:has-text("zur Liste")');
}

// The rows of the post's list in their order: name, category text, the
// colour it stands on, and the transport's status.
async function listRows() {
  return page.$$eval('#patientenliste tbody tr[data-patient]', (trs) => trs.map((tr) => {
    const mark = tr.querySelector('.sichtung .triage');
    return {
      id: tr.dataset.patient,
      name: tr.querySelector('.patname b').textContent,
      category: mark.textContent.trim(),
      colour: getComputedStyle(mark).backgroundColor,
      text: getComputedStyle(mark).color,
      status: tr.querySelector('.transport .estatus')?.textContent ?? '',
    };
  }));
}

// The dispatcher's mass-casualty list of an incident, read in a page of its
// own (the browser keeps the post's session).
async function massCasualtyRow(incident, patient) {
  const html = await dispatcher.get({ showsite: 'manveinsatz', einsatznummer: incident });
  const view = await running.browser.context.newPage();
  try {
    await view.setContent(html.replace(/<script[\s\S]*?<\/script>/gi, ''));
    const row = view.locator(`#manvliste tr[data-patient="${patient}"]`);
    return {
      category: (await row.locator('.sichtung').textContent()).trim(),
      vehicle: (await row.locator('.fahrzeug').textContent()).trim(),
      from: (await row.locator('.herkunft').textContent()).trim(),
    };
  } finally {
    await view.close();
  }
}

test('a triaged patient is transported, seen by the dispatcher and handed over', { timeout: 120000 }, async () => {
  const logStart = running.service.log().length;
  await register('Grün', 'III');
  await register('Rot', 'I');
  await register('Gelb', 'II');

  // Most urgent first, each category as text on its colour.
  const rows = await listRows();
  const order = rows.map((row) => ranks[row.category] ?? 5);
  assert.deepEqual(order, [...order].sort((a, b) => a - b), rows.map((row) => row.category).join());
  assert.equal(rows[0].category, 'I');
  const colours = Object.fromEntries(rows.map((row) => [row.category, [row.colour, row.text]]));
  assert.deepEqual(colours.I, ['rgb(183, 28, 28)', 'rgb(255, 255, 255)']);
  assert.deepEqual(colours.II, ['rgb(255, 214, 0)', 'rgb(29, 29, 29)']);
  assert.deepEqual(colours.III, ['rgb(46, 125, 50)', 'rgb(255, 255, 255)']);
  const gelb = rows.find((row) => row.name === 'Gelb');

  // The transport request, from the list.
  await Promise.all([page.waitForNavigation(), page.click(`tr[data-patient="${gelb.id}"] .transport a`)]);
  await page.selectOption('#transportformular [name=STICHWORT]', { label: 'RD1 - Notfall ohne Notarzt' });
  await page.fill('#transportformular [name=fieldZIELORT]', 'Klinikum Musterstadt');
  await submitForPage(page, '#transportformular button[type=submit]');
  const [, transport] = /^Einsatz "(\d+)" erstellt\.$/.exec(await page.textContent('.meldung')) ?? [];
  assert.ok(transport, await page.textContent('.meldung'));

  // The dispatcher sees the post's category; no vehicle yet.
  assert.deepEqual(await massCasualtyRow(transport, gelb.id), { category: 'II', vehicle: '', from: 'aus UHS Stadtfest' });

  // A vehicle is assigned and on its way: the mass-casualty list names it,
  // and the post's list shows the transport's new status without a reload.
  const before = (await listRows()).find((row) => row.id === gelb.id).status;
  assert.equal(before, 'Erfasst');
  assert.equal(await dispatcher.post({ action: 'emdispo', einsatznummer: transport, rufname: ambulance }), 'ok');
  // The crew reports that it is on its way, which alerts the incident.
  await dispatcher.post({ action: 'setstatus', rufname: ambulance, status: '3' });
  const { vehicle } = await massCasualtyRow(transport, gelb.id);
  assert.equal(vehicle, ambulance);
  await page.waitForFunction(([id, status]) => {
    const cell = document.querySelector(`#patientenliste tr[data-patient="${id}"] .transport .estatus`);
    return cell !== null && cell.textContent !== status;
  }, [gelb.id, before], { timeout: 30000 });

  // A correction of the birth date: a date that does not exist is refused
  // beside the form, which keeps what was typed.
  await page.goto(`${running.service.url}/service.html?showsite=editpatuhs&id=${gelb.id}`);
  await page.fill('#korrektur [name=fieldGEBDATUM]', '31.02.2020');
  await page.click('#korrektur button[type=submit]');
  assert.match(await answerText(page, '#korrekturantwort'),
    /^Das Geburtsdatum „31\.02\.2020“ ist kein gültiges Datum\. Bitte als TT\.MM\.JJJJ, TTMMJJ oder TTMMJJJJ/);
  assert.equal(await page.inputValue('#korrektur [name=fieldGEBDATUM]'), '31.02.2020');
  assert.match(await page.textContent('#korrekturdatumhilfe'), /h = heute/);
  await page.fill('#korrektur [name=fieldGEBDATUM]', '130380');
  await submitForPage(page, '#korrektur button[type=submit]');

  // The handover to the ambulance's crew.
  await page.goto(`${running.service.url}/service.html?showsite=editpatuhs&id=${gelb.id}`);
  await page.selectOption('#uebergabe [name=em]', ambulance);
  await Promise.all([page.waitForNavigation(), page.click('#uebergabe button[type=submit]')]);
  assert.equal((await listRows()).some((row) => row.id === gelb.id), false);

  await page.goto(`${running.service.url}/service.html?showsite=editpatuhs&id=${gelb.id}`);
  assert.match(await page.textContent('#patientdaten'), /13\.03\.1980/);
  const history = (await page.$$eval('#patientenverlauf li', (lis) => lis.map((li) => li.lastChild.textContent)))
    .reverse();
  assert.deepEqual(history.slice(0, 3), [
    'Patient mit der Kategorie "II" erfasst.',
    `Transport angefordert (Einsatz ${transport}).`,
    'Angaben korrigiert: Geburtsdatum.',
  ]);
  assert.match(history[3], new RegExp(`^Patient an den Rettungsdienst übergeben \\(.+, ${ambulance}, Ziel: Klinikum Musterstadt\\)\\.$`));
  assert.equal(history.length, 4);
  assert.doesNotMatch(running.service.log().slice(logStart), /Fehler/);
});
