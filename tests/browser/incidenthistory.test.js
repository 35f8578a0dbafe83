'use strict';
// A closed incident keeps its history: its view lists every resource that
// served with its status times, and its edit form, opened by its address,
// says that it is closed and saves nothing.
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { adminPassword, serviceAndBrowser } = require('./harness');
const { loggedInPage, loggedInClient, openIncident, answerAfter } = require('./pageactions');

const first = 'Florian Musterstadt 1/44-1';
const second = 'Florian Musterstadt 1/30-1';
const timestamp = /^\d{2}\.\d{2}\.\d{4} \d{2}:\d{2}:\d{2}$/;

let page;
let dispatcher;
let incident;
const running = serviceAndBrowser({}, async ({ service, browser }) => {
  dispatcher = await loggedInClient(service.url, 'disponent', adminPassword, 'Disponent');
  incident = await openIncident(dispatcher, { fieldSTICHWORT: 'B2', fieldSTRASSE: 'Hauptstrasse', fieldORT: 'Musterstadt' });
  page = await loggedInPage(browser, service, 'disponent', adminPassword, 'Disponent');
});
after(() => dispatcher?.close());

async function status(rufname, ...steps) {
  for (const step of steps) assert.equal(await dispatcher.post({ action: 'setstatus', rufname, status: step }), 'OK');
}

// The rows of the list of resources that served: call sign, alarm time,
// the status steps as "digit time", the time of release.
async function served() {
  await page.waitForSelector('#emverlauf tbody tr');
  return page.$$eval('#emverlauf tbody tr', (rows) => rows.map((row) => ({
    rufname: row.querySelector('[data-label=Einsatzmittel]').textContent.trim(),
    alarmiert: row.querySelector('[data-label=Alarmiert]').textContent.trim(),
    steps: [...row.querySelectorAll('.statuszeiten li')].map((li) => li.textContent.trim().split(' ')[0]),
    times: [...row.querySelectorAll('.statuszeiten li')].map((li) => li.textContent.trim().slice(2)),
    frei: row.querySelector('[data-label=Frei]').textContent.trim(),
  })));
}

test('the view of an open and of a closed incident lists every resource that served', async () => {
  for (const rufname of [first, second]) {
    assert.equal(await dispatcher.post({ action: 'emdispo', einsatznummer: incident, rufname }), 'ok');
  }
  await status(first, '3', '4');
  await status(second, '3', '1', '2');

  await page.goto(`${running.service.url}/service.html?showsite=einsatz&einsatznummer=${incident}`);
  let rows = await served();
  assert.deepEqual(rows.map((r) => [r.rufname, r.steps, r.frei.replace(timestamp, 'Zeit')]),
                   [[first, ['3', '4'], 'noch im Einsatz'], [second, ['3', '1', '2'], 'Zeit']]);

  await status(first, '1', '2');
  assert.equal(await dispatcher.post({ action: 'closeeinsatz', einsatznummer: incident }), 'OK');
  await page.goto(`${running.service.url}/service.html?showsite=einsatz&einsatznummer=${incident}`);
  rows = await served();
  assert.deepEqual(rows.map((r) => [r.rufname, r.steps]), [[first, ['3', '4', '1', '2']], [second, ['3', '1', '2']]]);
  for (const row of rows) {
    assert.match(row.alarmiert, timestamp);
    assert.match(row.frei, timestamp);
    for (const time of row.times) assert.match(time, timestamp);
  }
  assert.equal(await page.locator('text=Kein Einsatzmittel zugeteilt').count(), 0);
  assert.equal(await page.locator('#emliste').isVisible(), false);
});

test('the edit form of a closed incident says so and saving changes nothing', async () => {
  const opened = await openIncident(dispatcher, { fieldSTICHWORT: 'H1', fieldORT: 'Altdorf' });
  // A form opened while the incident was open is saved after it was closed.
  await page.goto(`${running.service.url}/service.html?showsite=einsatzedit&einsatznummer=${opened}`);
  assert.equal(await page.locator('#geschlossenhinweis').count(), 0);
  assert.equal(await dispatcher.post({ action: 'closeeinsatz', einsatznummer: opened }), 'OK');
  await page.fill('[name=fieldORT]', 'Neudorf');
  const refusal = 'Fehler: Dieser Einsatz ist abgeschlossen. Die Änderungen wurden nicht gespeichert.';
  assert.equal(await answerAfter(page, '#einsatzantwort', () => page.click('#einsatzformular button[type=submit]')),
               refusal);
  assert.equal(await page.inputValue('[name=fieldORT]'), 'Neudorf');

  // Opened by its address, the form says that the incident is closed and offers no save.
  await page.goto(`${running.service.url}/service.html?showsite=einsatzedit&einsatznummer=${opened}`);
  assert.match(await page.textContent('#geschlossenhinweis'), /Dieser Einsatz ist geschlossen/);
  assert.equal(await page.isDisabled('#einsatzformular button[type=submit]'), true);
  assert.equal(await page.inputValue('[name=fieldORT]'), 'Altdorf');
  // Posted anyway, the save is refused as well.
  assert.equal(await dispatcher.post({ action: 'createeinsatz', einsatznummer: opened, target: 'einsatz', fieldORT: 'Neudorf' }),
               refusal);
  const view = await dispatcher.get({ showsite: 'einsatz', einsatznummer: opened });
  assert.match(view, /Altdorf/);
  assert.doesNotMatch(view, /Neudorf/);
});
