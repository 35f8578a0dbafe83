'use strict';
// A dispatcher registers and re-triages patients of a mass-casualty
// incident, and records an event whose street the directory knows.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { adminPassword, serviceAndBrowser } = require('./harness');
const { loggedInPage, loggedInClient, submitForPage, answerText, openIncident } = require('./pageactions');

let page;
let incident;
const running = serviceAndBrowser({}, async ({ service, browser }) => {
  const dispatcher = await loggedInClient(service.url, 'disponent', adminPassword, 'Disponent');
  incident = await openIncident(dispatcher, { fieldSTICHWORT: 'H2 Y', fieldSTRASSE: 'Bahnhofstraße', fieldMELDUNG: 'Busunfall' });
  await dispatcher.close();
  page = await loggedInPage(browser, service, 'disponent', adminPassword, 'Disponent');
});

test('patients of a mass-casualty incident are registered, re-triaged and followed', async () => {
  const logStart = running.service.log().length;
  await page.goto(`${running.service.url}/service.html?showsite=einsatz&einsatznummer=${incident}`);
  await Promise.all([page.waitForNavigation(), page.click('#manvlink')]);
  await page.fill('#manvneu [name=fieldNAME]', 'Öztürk');
  await page.fill('#manvneu [name=fieldGEBDATUM]', '01022001');
  await page.selectOption('#manvneu [name=fieldSICHTUNGSKATEGORIE]', 'I');
  await Promise.all([page.waitForNavigation(), page.click('#manvneu button[type=submit]')]);
  assert.equal((await page.textContent('#sichtungszahlen')).trim(), 'I: 1');
  const row = page.locator('#manvliste tr[data-patient]', { hasText: 'Öztürk' });
  assert.match(await row.textContent(), /Sichtung mit der Kategorie "I" gespeichert\./);

  await row.locator('summary').click();
  await row.locator('select[name=fieldSICHTUNGSKATEGORIE]').selectOption('II');
  await Promise.all([page.waitForNavigation(), row.locator('button:has-text("Änderungen speichern")').click()]);
  assert.equal((await page.textContent('#sichtungszahlen')).trim(), 'II: 1');

  const again = page.locator('#manvliste tr[data-patient]', { hasText: 'Öztürk' });
  await again.locator('summary').click();
  await again.locator('[name=eintrag]').fill('Infusion angelegt');
  await submitForPage(page, '#manvliste tr[data-patient] button:has-text("Eintragen")');
  assert.match(await page.textContent('#manvliste'), /Infusion angelegt/);
  assert.equal(await page.inputValue('#manvliste tr[data-patient] [name=fieldGEBDATUM]'), '01.02.2001');
  assert.doesNotMatch(running.service.log().slice(logStart), /Fehler/);
});

// A day ahead of today as the date field takes it and as the list shows it.
function dayAhead(days) {
  const day = new Date(Date.now() + days * 86400000);
  const two = (n) => String(n).padStart(2, '0');
  return { field: `${day.getFullYear()}-${two(day.getMonth() + 1)}-${two(day.getDate())}`,
           shown: `${two(day.getDate())}.${two(day.getMonth() + 1)}.${day.getFullYear()}` };
}

test('an event takes the coordinates of its street', async () => {
  const logStart = running.service.log().length;
  const begin = dayAhead(5);
  const end = dayAhead(7);
  await page.goto(`${running.service.url}/service.html?showsite=ereignisse`);
  await page.fill('#ereignisform [name=fieldBEZEICHNUNG]', 'Weihnachtsmarkt „Am Markt“');
  await page.fill('#ereignisform [name=beginn_date]', begin.field);
  await page.fill('#ereignisform [name=beginn_time]', '16:00');
  await page.fill('#ereignisform [name=ende_date]', end.field);
  await page.fill('#ereignisform [name=ende_time]', '22:00');
  await page.fill('#ereignisform [name=fieldSTRASSE]', 'Hauptstraße');
  assert.notEqual(await page.inputValue('#ereignisform [name=fieldORT]'), '', 'choosing the street fills its place');
  await submitForPage(page, '#ereignisform button[type=submit]');
  assert.equal(await page.textContent('#ereignisgespeichert'),
               'Ereignis „Weihnachtsmarkt „Am Markt““ gespeichert (mit Koordinaten aus dem Verzeichnis).');
  const list = await page.textContent('#ereignisliste');
  assert.ok(list.includes(`Weihnachtsmarkt „Am Markt“ geplant${begin.shown} 16:00`), list);
  assert.doesNotMatch(running.service.log().slice(logStart), /Fehler/);
});
