'use strict';
// Messages in other situations are noticed: a Blitz message to the radio
// operator in the standing situation counts in the operator's header while
// the operator works in another situation, and the situation list shows
// each situation's unfinished messages.
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { adminPassword, serviceAndBrowser } = require('./harness');
const { loggedInPage, loggedInClient, submitForPage } = require('./pageactions');

const standing = 'Dauerlage Musterstadt';
const flood = 'Hochwasser Nordbach';

let operator;
let chief;
const running = serviceAndBrowser({}, async ({ service, browser }) => {
  chief = await loggedInClient(service.url, 'einsatzleiter', adminPassword, 'Einsatzleitung');
  operator = await loggedInPage(browser, service, 'fernmelder', adminPassword, 'Fernmelder');
});
after(() => chief?.close());

function lageid(list, name) {
  const [, id] = new RegExp(`<tr data-lage="(\\d+)">\\s*<td data-label="Lage"><b>${name}</b>`).exec(list) ?? [];
  if (!id) throw new Error(`no situation ${name} in the list`);
  return id;
}

function listrow(page, name) {
  return page.locator('#lagenliste tr', { hasText: name });
}

test('a Blitz message of the standing situation shows while the operator works in another one', async () => {
  const list = await chief.get({ showlagesite: 'lageselect' });
  await chief.post({ action: 'lageselect', lageid: lageid(list, standing) });
  const sent = await chief.post({
    action: 'savenachricht', betrefftyp: 'Auftrag', betreff: 'Deich Nordbach sichern', fieldVORRANG: 'B',
    fieldINHALT: 'Sofort Sichtkontrolle am Deich.', zugewiesen: 'Fernmelder',
  });
  assert.match(sent, /^\d+$/);

  // The operator works in the flood situation, which holds no message for them.
  await operator.goto(`${running.service.url}/service.html?showlagesite=lageselect`);
  await submitForPage(operator, `#lagenliste tr:has-text("${flood}") button:has-text("Lage öffnen")`);
  await operator.waitForSelector('#nachrichtform', { state: 'attached' });
  // The demo's standing situation holds one more unfinished message for them.
  const counter = operator.locator('#commandinfo a');
  assert.match((await counter.textContent()).trim(), /^2\s+Blitz$/);
  assert.equal(await counter.getAttribute('title'), '2 unerledigte Nachrichten, 2 in anderen Lagen, davon 1 Blitz');

  // The counter leads to the situation list, which shows where they lie.
  await Promise.all([operator.waitForNavigation(), counter.click()]);
  const row = listrow(operator, standing);
  assert.equal(await row.locator('.lagezaehler').getAttribute('data-offen'), '2');
  assert.equal((await row.locator('.lagezaehler').textContent()).trim(), '2 unerledigt');
  assert.equal((await row.locator('.blitz').textContent()).trim(), '1 Blitz');
  assert.equal(await listrow(operator, flood).locator('.lagezaehler, .blitz').count(), 0);

  // Done in the standing situation, the Blitz leaves the counter.
  await submitForPage(operator, `#lagenliste tr:has-text("${standing}") button:has-text("Lage öffnen")`);
  const task = operator.locator('#nachrichten tr', { hasText: 'Deich Nordbach sichern' });
  await Promise.all([operator.waitForNavigation(), task.locator('button:has-text("Als gelesen markieren")').click()]);
  await Promise.all([operator.waitForNavigation(),
    operator.locator('#nachrichten tr', { hasText: 'Deich Nordbach sichern' })
      .locator('button:has-text("Als erledigt markieren")').click()]);
  assert.equal((await operator.locator('#commandinfo a').textContent()).trim(), '1');
});
