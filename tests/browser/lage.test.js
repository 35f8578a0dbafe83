'use strict';
// Situation command between two functions: the chief of operations creates
// a situation and sends a task with an attachment to the radio operator,
// who reads it, finishes it and answers; the chief's header counter counts
// the answer until the chief has finished it too.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { adminPassword, serviceAndBrowser } = require('./harness');
const { loggedInPage, answerText, submitForPage } = require('./pageactions');

const lage = 'Übung „Ölspur“ – 5 €';
const attachment = { name: 'Lageplan Süd.txt', mimeType: 'text/plain', buffer: Buffer.from('Sammelplatz Nord\n') };

let chief;
let operator;
const running = serviceAndBrowser({}, async ({ service, browser }) => {
  chief = await loggedInPage(browser, service, 'einsatzleiter', adminPassword, 'Einsatzleitung');
  // A context of its own: the second login must not take the first one's cookie.
  const other = await browser.context.browser().newContext();
  operator = await loggedInPage({ context: other }, service, 'fernmelder', adminPassword, 'Fernmelder');
});

async function openLage(page) {
  await page.goto(`${running.service.url}/service.html?showlagesite=lageselect`);
  await submitForPage(page, `#lagenliste tr:has-text("${lage}") button:has-text("Lage öffnen")`);
  await page.waitForSelector('#nachrichtform', { state: 'attached' });
}

// The number the header counter shows. It counts every open situation: the
// demo's standing situation holds one unfinished message for each of the
// two functions.
async function counter(page) {
  return (await page.textContent('#commandinfo')).trim().split(/\s/)[0];
}

// The message list arrives with the page; the row of the message by subject.
function row(page, subject) {
  return page.locator('#nachrichten tr', { hasText: subject });
}

async function send(page, fields, recipients, files = []) {
  await page.click('#neuenachrichtknopf');
  await page.selectOption('[name=betrefftyp]', fields.betrefftyp);
  await page.fill('[name=betreff]', fields.betreff);
  await page.fill('[name=fieldINHALT]', fields.inhalt);
  if (fields.bezug) await page.fill('[name=fieldBEZUG]', fields.bezug);
  for (const name of recipients) await page.check(`#empfaengerwahl input[name=zugewiesen][value="${name}"]`);
  if (files.length) await page.setInputFiles('#nachrichtanhang', files);
  await page.click('#nachrichtform button[type=submit]');
  assert.equal(await answerText(page, '#nachrichtantwort'), 'Nachricht gespeichert.');
}

async function markAs(page, subject, label) {
  await Promise.all([page.waitForNavigation(), row(page, subject).locator(`button:has-text("${label}")`).click()]);
}

test('two functions of a new situation exchange a task and its answer', async () => {
  // A situation is created with its functions and opened.
  await chief.goto(`${running.service.url}/service.html?showlagesite=lageselect`);
  await chief.fill('#lageneu [name=fieldNAME]', lage);
  await chief.fill('#lageneu [name=fieldORT]', 'Musterstadt');
  await chief.check('#lageneu input[name="FunktionFernmelder"]');
  await submitForPage(chief, '#lageneu button[type=submit]');
  assert.equal(await chief.textContent('#lagenerfolg'), `Lage „${lage}“ wurde angelegt.`);
  // Only the functions ticked take part: the dispatcher is not among the recipients.
  await openLage(chief);
  assert.equal(await chief.textContent('#lagename'), `${lage} Musterstadt`);
  const recipients = await chief.$$eval('#empfaengerwahl input[name=zugewiesen]', (boxes) => boxes.map((b) => b.value));
  assert.deepEqual(recipients, ['Einsatzleitung', 'Fernmelder']);

  // The task is read and done by its recipient, whose counter falls by one.
  await send(chief, { betrefftyp: 'Auftrag', betreff: 'Ölsperre „Nordbach“', inhalt: 'Ölsperre setzen – 200 m' },
             ['Fernmelder'], [attachment]);
  await chief.waitForSelector('#nachrichten tr:has-text("Ölsperre")');

  await openLage(operator);
  assert.equal(await counter(operator), '2');
  const task = row(operator, 'Auftrag: Ölsperre „Nordbach“');
  assert.match(await task.textContent(), /Ölsperre setzen – 200 m/);
  assert.equal(await task.locator('i.mif-attachment').count(), 1);

  // The attachment comes back as it was sent, from the message's own page.
  await Promise.all([operator.waitForNavigation(), task.locator('button:has-text("...")').click()]);
  const link = operator.locator('#anhangliste a', { hasText: attachment.name });
  const download = await operator.request.get(new URL(await link.getAttribute('href'), operator.url()).href);
  assert.equal((await download.body()).toString(), attachment.buffer.toString());
  // Read there; done from the list.
  await Promise.all([operator.waitForNavigation(), operator.click('#meinstand button:has-text("Als gelesen markieren")')]);
  assert.equal(await operator.textContent('#meinstatus'), 'Gelesen');
  assert.equal(await counter(operator), '2');
  await openLage(operator);
  await markAs(operator, 'Ölsperre', 'Als erledigt markieren');
  assert.equal(await counter(operator), '1');
  assert.equal(await row(operator, 'Ölsperre').locator('button:has-text("markieren")').count(), 0);

  // The answer shows in the sender's counter until the sender has finished it.
  await send(operator, { betrefftyp: 'Meldung', betreff: 'Ölsperre steht', inhalt: 'Sperre gesetzt.', bezug: '1' },
             ['Einsatzleitung']);
  await openLage(chief);
  assert.equal(await counter(chief), '2');
  const answer = row(chief, 'Ölsperre steht');
  assert.equal(await answer.locator('a[href="javascript:showlageeintrag(1)"]').count(), 1);
  await markAs(chief, 'Ölsperre steht', 'Als gelesen markieren');
  await markAs(chief, 'Ölsperre steht', 'Als erledigt markieren');
  assert.equal(await counter(chief), '1');
  // The task of the first message is done on the recipient's side: its badge is green.
  assert.equal(await row(chief, 'Ölsperre „Nordbach“').locator('span.bg-green', { hasText: 'Fernmelder' }).count(), 1);
});

test('a situation that cites an incident keeps its name and description when saved unchanged', async () => {
  const name = 'Brand Einsatz #2612140 Halle';
  const beschreibung = 'Nachalarmierung zu Einsatz #2612140, Tor 3 & 4';
  const ort = 'Halle Süd 7';
  const incident = 'a[href="service.html?showsite=einsatz&einsatznummer=2612140"]';
  await chief.goto(`${running.service.url}/service.html?showlagesite=lageselect`);
  await chief.fill('#lageneu [name=fieldNAME]', name);
  await chief.fill('#lageneu [name=fieldORT]', ort);
  await chief.fill('#lageneu [name=fieldBESCHREIBUNG]', beschreibung);
  await submitForPage(chief, '#lageneu button[type=submit]');

  // Saved unchanged from its edit form.
  const situation = `#lagenliste tr:has(input[name=fieldORT][value="${ort}"])`;
  await chief.click(`${situation} summary`);
  await submitForPage(chief, `${situation} button:has-text("Änderungen speichern")`);
  assert.equal(await chief.textContent('#lagenerfolg'), 'Lage „Brand Einsatz 2612140 Halle“ wurde gespeichert.');

  // The form and its attributes hold both as typed; the text links the incident.
  const saved = chief.locator(situation);
  assert.equal(await saved.locator('input[name=fieldNAME]').inputValue(), name);
  assert.equal(await saved.locator('textarea[name=fieldBESCHREIBUNG]').inputValue(), beschreibung);
  assert.equal(await saved.locator('form[data-confirm]').getAttribute('data-confirm'),
    `Lage „${name}“ schließen? Danach kann in ihr niemand mehr Nachrichten schreiben oder bearbeiten.`);
  assert.equal(await saved.locator(`td[data-label=Lage] ${incident}`).count(), 2);
  assert.equal(await chief.locator(`#lagenerfolg ${incident}`).count(), 1);
});
