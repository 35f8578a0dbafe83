'use strict';
// A crew on a phone: it logs in with the call sign of its vehicle, sees its
// incident with live panels and sends its status; and the dispatcher's
// resource list on a phone answers beside the pressed button.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { adminPassword, serviceAndBrowser } = require('./harness');
const { login, loggedInPage, answerAfter, waitForText } = require('./pageactions');

const phone = { width: 390, height: 844 };
const mtw = 'Florian Musterstadt 2/19-1'; // at work on the demo incident
const dlk = 'Florian Musterstadt 1/30-1';

const running = serviceAndBrowser({});

// How far the page scrolls sideways, and whether the answer stands on the
// screen right below the button that was pressed.
const sideways = (page) => page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);

async function answerBeside(page, button, answer) {
  // Both measured in one step: a list may be drawn anew between two calls.
  const [pressed, shown] = await page.evaluate((selectors) => selectors.map((selector) => {
    const box = document.querySelector(selector)?.getBoundingClientRect();
    return box ? { y: box.y, height: box.height } : null;
  }), [button, answer]);
  assert.ok(pressed && shown, `the button and the answer are on the page: ${JSON.stringify([pressed, shown])}`);
  assert.ok(shown.y >= pressed.y, `the answer (${shown.y}) stands below the button (${pressed.y})`);
  assert.ok(shown.y - (pressed.y + pressed.height) < 160, `the answer is ${shown.y - pressed.y}px from the button`);
  assert.ok(shown.y + shown.height <= phone.height + 1 && shown.y >= 0, `the answer is on the screen: ${JSON.stringify([pressed, shown])}`);
}

test('a crew logs in with its call sign and works its incident on a phone', { timeout: 120000 }, async () => {
  await running.browser.context.clearCookies();
  const page = await running.browser.context.newPage();
  await page.setViewportSize(phone);
  await page.goto(`${running.service.url}/`);
  const offered = await page.$$eval('#funktion optgroup[label="Fahrzeuge (Rufname)"] option', (options) =>
    options.map((o) => o.value));
  assert.ok(offered.includes(mtw), offered.join(', '));
  await login(page, 'besatzung', adminPassword, mtw);

  // The login answers the crew's own page: one whole page, its panels fragments.
  assert.equal(await page.title(), 'Fahrzeug | ZIRArivada');
  assert.equal((await page.textContent('#fahrzeug h1')).trim(), mtw);
  await page.waitForSelector('#crew-einsatzdaten');
  assert.match(await page.textContent('#crew-einsatzdaten'), /Wasser im Keller der Turnhalle/);
  assert.match(await page.textContent('#crew-einsatzdaten'), /Keller der Turnhalle auspumpen/);
  await page.waitForSelector(`#crew-emliste li[data-rufname="${mtw}"]`);
  await page.waitForSelector('#crew-verlaufliste li');
  assert.match(await page.textContent('#crew-verlaufliste'), /Tauchpumpe wird eingesetzt/);
  await page.waitForSelector('#crew-rmliste li');
  assert.match(await page.textContent('#crew-rmliste'), /Strom im Keller/);
  await waitForText(page, '#crew-abschnitte .hinweis', 'Keine Abschnitte angelegt.');
  assert.ok(!(await page.content()).includes('nicht eingerichtet'));
  assert.equal(await page.locator('header.kopf').count(), 1, 'no page nested in the page');
  assert.equal(await page.locator('main').count(), 1, 'no page nested in the page');

  // Ten status buttons, large enough for a finger.
  const sizes = await page.$$eval('.crewknopf', (buttons) => buttons.map((b) => {
    const box = b.getBoundingClientRect();
    return { status: b.dataset.status, width: box.width, height: box.height };
  }));
  assert.deepEqual(sizes.map((s) => s.status), ['0', '1', '2', '3', '4', '5', '6', '7', '8', '9']);
  for (const size of sizes) assert.ok(size.width >= 44 && size.height >= 44, JSON.stringify(size));
  assert.ok(await sideways(page) <= 0, `the crew page scrolls sideways by ${await sideways(page)}px`);

  const button = '.crewknopf[data-status="8"]';
  assert.equal(await answerAfter(page, '#fahrzeugantwort', () => page.click(button)), 'Status 8 (Am Zielort) gesendet.');
  await answerBeside(page, button, '#fahrzeugantwort');
  await waitForText(page, '#eigenerstatus .statusfarbe', '8');
  await waitForText(page, `#crew-emliste li[data-rufname="${mtw}"] .statusfarbe`, '8');
  assert.ok(await sideways(page) <= 0, 'the answer does not widen the page');
  await page.close();
});

test("the dispatcher's resource list on a phone answers beside the pressed button", { timeout: 120000 }, async () => {
  await running.browser.context.clearCookies();
  const page = await loggedInPage(running.browser, running.service, 'disponent', adminPassword, 'Disponent');
  await page.setViewportSize(phone);
  await page.goto(`${running.service.url}/service.html?showsite=einsatzmittel`);
  const row = `#einsatzmittelliste tr[data-rufname="${dlk}"]`;
  const button = `${row} button[data-status="1"]`;
  assert.equal(await answerAfter(page, `${row} .statusantwort`, () => page.click(button)), 'Status 1 gesetzt.');
  await answerBeside(page, button, `${row} .statusantwort`);
  // The list is loaded anew after the status; the answer stays beside the button.
  await waitForText(page, `${row} .emstatus b`, '1');
  assert.equal(await page.textContent(`${row} .statusantwort`), 'Status 1 gesetzt.');
  assert.ok(await sideways(page) <= 0, `the list scrolls sideways by ${await sideways(page)}px`);
  await page.close();
});
