'use strict';
// Typographic characters typed into the incident form and the log form come
// back exactly as typed in the incident view.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { adminPassword, serviceAndBrowser } = require('./harness');
const { loggedInPage, answerAfter } = require('./pageactions');

let page;
const running = serviceAndBrowser({}, async ({ service, browser }) => {
  page = await loggedInPage(browser, service, 'disponent', adminPassword, 'Disponent');
});

const typed = 'Straße – „Einsatz“ 5 €';

test('typed typographic characters show exactly in the incident view', { timeout: 120000 }, async () => {
  await page.goto(`${running.service.url}/service.html?showsite=einsatzneu`);
  await page.selectOption('[name=fieldSTICHWORT]', 'H1');
  await page.fill('[name=fieldMELDUNG]', typed);
  await Promise.all([page.waitForNavigation(), page.click('#einsatzformular button[type=submit]')]);

  assert.equal(await answerAfter(page, '#verlaufantwort', async () => {
    await page.fill('#verlaufformular [name=eintrag]', `Log: ${typed}`);
    await page.click('#verlaufformular button[type=submit]');
  }), 'Eintrag gespeichert.');

  await page.reload();
  await page.waitForFunction((text) => document.querySelector('#verlaufliste tbody')?.innerText.includes(text),
    `Log: ${typed}`);
  const meldung = await page.$$eval('#einsatzdaten dt',
    (terms) => terms.find((dt) => dt.textContent === 'Meldung').nextElementSibling.innerText);
  assert.equal(meldung, typed);
  const eintraege = await page.locator('#verlaufliste tbody td:last-child').allInnerTexts();
  assert.ok(eintraege.includes(`Log: ${typed}`), eintraege.join('\n'));
});
