'use strict';
// A first-aid post on a tablet: a patient is registered with a typed birth
// date, gets a history line, has a transport requested and is discharged;
// the search across posts finds the discharged patient and brings the
// patient back.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { adminPassword, serviceAndBrowser } = require('./harness');
const { loggedInPage, submitForPage, answerText } = require('./pageactions');

let page;
const running = serviceAndBrowser({}, async ({ service, browser }) => {
  page = await loggedInPage(browser, service, 'uhs', adminPassword, '*UHS*UHS Stadtfest');
  await page.setViewportSize({ width: 1024, height: 768 });
  page.on('dialog', (dialog) => dialog.accept());
});

async function rowOf(name) {
  return page.locator('#patientenliste tr[data-patient]', { hasText: name });
}

test('a post registers a patient, requests a transport and discharges', async () => {
  const name = 'Weiß';
  const logStart = running.service.log().length;
  await page.goto(`${running.service.url}/service.html?action=start`);
  await Promise.all([page.waitForNavigation(), page.click('.kacheln >> text=Patient aufnehmen')]);
  await page.fill('#aufnahme [name=fieldNAME]', name);
  await page.fill('#aufnahme [name=fieldVORNAME]', 'Jürgen');
  await page.fill('#aufnahme [name=fieldGEBDATUM]', '120380');
  await page.fill('#aufnahme [name=fieldVERLETZUNG]', 'Sturz – Knöchel „geschwollen“');
  await page.selectOption('#aufnahme [name=fieldUHS_PRIO]', 'II');
  await submitForPage(page, '#aufnahme button:has-text("zur Liste")');
  assert.match(await page.textContent('#aufgenommen'), /^Aufgenommen: Weiß, Jürgen \(Nr\. \d+\)/);
  const row = await rowOf(name);
  assert.equal((await row.locator('.sichtung').textContent()).trim(), 'II');

  // Its own page shows the birth date as the shortcut stands for it; a
  // history line is added there.
  await Promise.all([page.waitForNavigation(), row.locator('a.patlink').click()]);
  const id = await page.$eval('#patient', (e) => e.dataset.patient);
  assert.match(await page.textContent('#patientdaten'), /12\.03\.1980/);
  assert.equal(await page.inputValue('#sichtungform [name=fieldUHS_PRIO]'), 'II');
  await page.fill('#verlaufeintrag [name=eintrag]', 'Kühlung angelegt');
  await submitForPage(page, '#verlaufeintrag button[type=submit]');
  const history = await page.textContent('#patientenverlauf');
  assert.match(history, /Kühlung angelegt/);
  assert.match(history, /Patient mit der Kategorie "II" erfasst\./);

  // The transport request, from the patient's own page.
  await Promise.all([page.waitForNavigation(), page.click('#patientdaten a:has-text("Transport anfordern")')]);
  assert.equal(await page.inputValue('#transportformular [name=ID]'), id);
  await page.selectOption('#transportformular [name=STICHWORT]', { label: 'RD1 - Notfall ohne Notarzt' });
  await submitForPage(page, '#transportformular button[type=submit]');
  const [, transport] = /Einsatz "(\d+)" erstellt\./.exec(await page.textContent('.meldung')) ?? [];
  assert.ok(transport);
  assert.equal((await (await rowOf(name)).locator('.transportnummer').textContent()), transport);

  // Discharged: gone from the list of the post.
  await page.goto(`${running.service.url}/service.html?showsite=editpatuhs&id=${id}`);
  await page.fill('#entlassen [name=ziel]', 'nach Hause');
  await Promise.all([page.waitForNavigation(), page.click('#entlassen button[type=submit]')]);
  assert.equal(await page.title(), 'Patienten | ZIRArivada');
  assert.equal(await (await rowOf(name)).count(), 0);

  // The search across posts finds the discharge and takes it back.
  await page.goto(`${running.service.url}/service.html?showsite=uhs_gesamtsuche`);
  await page.fill('#suchform [name=suche]', 'weiß');
  await Promise.all([page.waitForNavigation(), page.click('#suchform button[type=submit]')]);
  const found = page.locator(`#suchergebnis tr[data-patient="${id}"]`);
  assert.match(await found.textContent(), /nach Hause/);
  await submitForPage(page, `#suchergebnis tr[data-patient="${id}"] button:has-text("Entlassung stornieren")`);
  assert.equal(await page.locator(`#suchergebnis tr[data-patient="${id}"] button`).count(), 0);
  await page.goto(`${running.service.url}/service.html?showsite=patienten`);
  assert.equal(await (await rowOf(name)).count(), 1);
  assert.doesNotMatch(running.service.log().slice(logStart), /Fehler/);
});

test('a registration without a name is not sent and keeps what was typed', async () => {
  await page.goto(`${running.service.url}/service.html?showsite=uhspro`);
  await page.fill('#aufnahme [name=fieldVORNAME]', 'Ohne Namen');
  await page.selectOption('#aufnahme [name=fieldUHS_PRIO]', 'III');
  await page.click('#aufnahme button:has-text("zur Liste")');
  assert.equal(await page.$eval('#aufnahme [name=fieldNAME]', (e) => e.validity.valueMissing), true);
  assert.equal(await page.inputValue('#aufnahme [name=fieldVORNAME]'), 'Ohne Namen');
});

test('a refused transfer says why beside the form and changes nothing', async () => {
  await page.goto(`${running.service.url}/service.html?showsite=uhspro`);
  await page.fill('#aufnahme [name=fieldNAME]', 'Verlegt');
  await page.selectOption('#aufnahme [name=fieldUHS_PRIO]', 'III');
  await submitForPage(page, '#aufnahme button:has-text("zur Liste")');
  const row = await rowOf('Verlegt');
  await Promise.all([page.waitForNavigation(), row.locator('a.patlink').click()]);

  // The choice offers other posts only; a name that is no open post (a post
  // closed meanwhile) is refused with the reason beside the form.
  const choices = await page.$$eval('#sichtungform [name=newuhs] option', (os) => os.map((o) => o.value));
  assert.ok(!choices.includes('UHS Stadtfest'), choices.join());
  await page.$eval('#sichtungform [name=newuhs]', (select) => select.add(new Option('Gibt es nicht')));
  await page.selectOption('#sichtungform [name=newuhs]', 'Gibt es nicht');
  await page.selectOption('#sichtungform [name=fieldUHS_PRIO]', 'I');
  await page.click('#sichtungform button[type=submit]');
  assert.equal(await answerText(page, '#sichtungantwort'),
    'Verlegung nur in eine andere, jetzt geöffnete Sanitätsstelle möglich.');
  assert.equal(await page.inputValue('#sichtungform [name=fieldUHS_PRIO]'), 'I');
  await page.reload();
  assert.equal((await page.textContent('#sichtung')).trim(), 'III');
});
