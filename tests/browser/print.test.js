'use strict';
// The incident view, the situation log and a post's patient list on paper:
// each has a print button, and printed they show their content without the
// menu, tool bars, buttons and forms of the screen.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { adminPassword, serviceAndBrowser } = require('./harness');
const { loggedInClient, loggedInSession, openIncident, openSituation } = require('./pageactions');

let incident;
const running = serviceAndBrowser({}, async ({ service }) => {
  const dispatcher = await loggedInClient(service.url, 'disponent', adminPassword, 'Disponent');
  try {
    incident = await openIncident(dispatcher, {
      fieldSTICHWORT: 'H1', fieldSTRASSE: 'Bahnhofstrasse', fieldHAUSNUMMER: '3', fieldMELDUNG: 'Baum auf Fahrbahn',
    });
    assert.equal(await dispatcher.post({ action: 'emdispo', einsatznummer: incident, rufname: 'Florian Musterstadt 2/46-1' }), 'ok');
    assert.equal(await dispatcher.post({ action: 'saveeinsatzleitung', einsatznummer: incident, el_name: 'Weber', el_rufname: 'Florian Musterstadt 1/10-1', el_kanal: '', el_telefon: '' }), 'OK');
  } finally {
    await dispatcher.close();
  }
});


// What of the screen's controls a printed page still shows, and the text it prints.
function printed() {
  const shown = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
  const controls = [...document.querySelectorAll('.kopf-menue, nav, button, .button, form, input, select, textarea')]
    .filter(shown)
    // A form that holds data prints its fields as text.
    .filter((e) => !(e.closest('form.imdruck') && /^(INPUT|SELECT|TEXTAREA|FORM)$/.test(e.tagName)))
    .map((e) => `${e.tagName.toLowerCase()} "${(e.textContent || e.name || '').trim().slice(0, 30)}"`);
  return { controls, text: document.querySelector('main').innerText };
}

// The page's print button calls the browser's print dialog; printed, the page
// keeps its content and loses its controls; and it makes a PDF.
async function checkPrint(page, query, expected) {
  await page.goto(`${running.service.url}/service.html?${query}`, { waitUntil: 'networkidle' });
  await page.evaluate(() => { window.print = () => { document.body.dataset.gedruckt = 'ja'; }; });
  await page.click('button.drucken:has-text("Drucken")');
  assert.equal(await page.getAttribute('body', 'data-gedruckt'), 'ja', `${query}: the button prints`);

  await page.emulateMedia({ media: 'print' });
  try {
    const { controls, text } = await page.evaluate(printed);
    assert.deepEqual(controls, [], `${query}: controls on paper`);
    for (const part of expected) assert.ok(text.includes(part), `${query}: "${part}" is not printed:\n${text}`);
  } finally {
    await page.emulateMedia({ media: 'screen' });
  }
  const pdf = await page.pdf({ format: 'A4' });
  assert.equal(pdf.subarray(0, 5).toString('latin1'), '%PDF-', `${query}: no PDF`);
}

test('the incident view and the situation log print without controls', { timeout: 120000 }, async () => {
  const session = await loggedInSession(running.browser, running.service, 'disponent', adminPassword, 'Disponent');
  try {
    await checkPrint(session.page, `showsite=einsatz&einsatznummer=${incident}`,
      [`Einsatz ${incident}: H1`, 'Baum auf Fahrbahn', 'Florian Musterstadt 2/46-1', 'Einsatztagebuch']);
    // The printed incident command data are the values of their form.
    assert.equal(await session.page.inputValue('#leitung [name=el_name]'), 'Weber');
    await openSituation(session.page, running.service, 'Dauerlage Musterstadt');
    await checkPrint(session.page, 'showlagesite=lageverlauf', ['Dauerlage Musterstadt', 'Auftrag: Bereitstellungsraum einrichten']);
  } finally {
    await session.close();
  }
});

test('the incident view and the incident list link their reports as PDF', { timeout: 120000 }, async () => {
  const session = await loggedInSession(running.browser, running.service, 'disponent', adminPassword, 'Disponent');
  try {
    for (const [query, link] of [[`showsite=einsatz&einsatznummer=${incident}`, '#berichtpdf'],
      ['showsite=einsaetze', '#uebersichtpdf']]) {
      await session.page.goto(`${running.service.url}/service.html?${query}`, { waitUntil: 'networkidle' });
      const href = await session.page.getAttribute(link, 'href');
      const answer = await session.page.request.get(new URL(href, running.service.url).href);
      assert.equal(answer.headers()['content-type'], 'application/pdf', `${query}: ${link}`);
      assert.equal((await answer.body()).subarray(0, 5).toString('latin1'), '%PDF-', `${query}: ${link}`);
    }
  } finally {
    await session.close();
  }
});

test('the patient list of a first-aid post prints without controls', { timeout: 120000 }, async () => {
  const session = await loggedInSession(running.browser, running.service, 'uhs', adminPassword, '*UHS*UHS Stadtfest');
  try {
    await checkPrint(session.page, 'showsite=patienten', ['Patienten der Sanitätsstelle', 'Becker', 'Schäfer']);
  } finally {
    await session.close();
  }
});
