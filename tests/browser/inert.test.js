'use strict';
// Text that looks like markup or template tags, typed by one dispatcher, is
// what every other user sees: nothing in it runs, hides or fetches anything.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { adminPassword, serviceAndBrowser } = require('./harness');
const { loggedInPage, answerAfter, submitForPage } = require('./pageactions');

let page;
const running = serviceAndBrowser({}, async ({ service, browser }) => {
  page = await loggedInPage(browser, service, 'disponent', adminPassword, 'Disponent');
  page.on('dialog', (dialog) => dialog.accept());
});

const meldung = 'Brand <img src=x onerror="window.angriff=1"> {sql}SELECT PASSWORT FROM BENUTZER{/sql}';
const meldender = 'Kleinbrand {----HIDE##} & "Söhne"';
const eintrag = '{file"/etc/passwd"} <script>window.angriff=2</script> Bitte Update des Lagebilds machen';

test('typed markup and template tags show as typed and run nowhere', { timeout: 120000 }, async () => {
  await page.goto(`${running.service.url}/service.html?showsite=einsatzneu`);
  await page.selectOption('[name=fieldSTICHWORT]', 'H1');
  await page.fill('[name=fieldSTRASSE]', 'Bahnhofstraße');
  await page.fill('[name=fieldMELDENDER]', meldender);
  await page.fill('[name=fieldMELDUNG]', meldung);
  await submitForPage(page, '#einsatzformular button[type=submit]');
  const nummer = await page.$eval('#einsatz', (e) => e.dataset.einsatznummer);

  assert.equal(await answerAfter(page, '#verlaufantwort', async () => {
    await page.fill('#verlaufformular [name=eintrag]', eintrag);
    await page.click('#verlaufformular button[type=submit]');
  }), 'Eintrag gespeichert.');
  const logShows = () => page.waitForFunction(
    (text) => document.querySelector('#verlaufliste tbody')?.innerText.includes(text), 'Bitte Update des Lagebilds machen');
  await logShows();

  // The log arrives as a fragment after the page: read the view once it is there.
  await page.reload();
  await logShows();
  const view = await page.innerText('#einsatz');
  assert.ok(view.includes(meldung), view);
  assert.ok(view.includes(meldender), view);
  assert.ok(view.includes(eintrag), view);
  assert.equal(await page.locator('#einsatz img[src=x]').count(), 0);
  assert.equal(await page.evaluate(() => window.angriff), undefined);

  // The list shows the incident, and the others, to everyone.
  await page.goto(`${running.service.url}/service.html?showsite=einsaetze`);
  await page.waitForSelector(`text=${nummer}`);
  assert.ok(!(await page.content()).includes('gesperrt'));
  assert.equal(await page.evaluate(() => window.angriff), undefined);
});
