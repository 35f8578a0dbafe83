'use strict';
// Forms left open: while the page is shown, a touched form keeps its session
// alive; a form sent after its session ended asks for the password in place
// and then arrives with everything typed. The service's session lifetime is
// a few seconds here, set through its ini.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { adminPassword, serviceAndBrowser } = require('./harness');
const { loggedInPage, submitForPage } = require('./pageactions');

const lifetimeSeconds = 4;
const running = serviceAndBrowser({ ini: `[Sitzung]\r\nAblaufSekunden=${lifetimeSeconds}\r\n` });

// Each scenario logs in afresh: the browser forgets the last one's session.
async function freshLogin(benutzer, funktion) {
  const { browser, service } = running;
  await browser.context.clearCookies();
  return loggedInPage(browser, service, benutzer, adminPassword, funktion);
}

async function newIncidentForm() {
  const { service } = running;
  const page = await freshLogin('disponent', 'Disponent');
  await page.goto(`${service.url}/service.html?showsite=einsatzneu`);
  return page;
}

async function fillIncident(page, meldung) {
  await page.selectOption('[name=fieldSTICHWORT]', 'H1');
  await page.fill('[name=fieldSTRASSE]', 'Am Markt');
  await page.fill('[name=fieldMELDUNG]', meldung);
}

// Long enough for an untouched page's session to end: no request keeps it.
const outlive = (page) => page.waitForTimeout((lifetimeSeconds * 2 + 2) * 1000);

test('a form sent after its session ended asks for the password and arrives intact', async () => {
  const page = await newIncidentForm();
  await outlive(page);
  const meldung = 'Rauch aus Dachfenster – „dringend“ § 5 ÄÖÜ';
  await fillIncident(page, meldung);
  await page.click('#einsatzformular button[type=submit]');

  const dialog = page.locator('dialog.anmeldedialog');
  await dialog.waitFor();
  assert.equal(await dialog.locator('.anmeldedialog-wer').textContent(), 'Benutzer disponent, Funktion Disponent');
  assert.equal(await page.evaluate(() => document.activeElement.name), 'passwort');
  // A wrong password is refused in place.
  await dialog.locator('[name=passwort]').fill('falsch');
  await dialog.locator('button[type=submit]').click();
  await page.waitForFunction(() => document.querySelector('dialog.anmeldedialog .antwort').textContent.includes('falsch'));
  assert.equal(await page.inputValue('[name=fieldMELDUNG]'), meldung);

  await dialog.locator('[name=passwort]').fill(adminPassword);
  await submitForPage(page, 'dialog.anmeldedialog button[type=submit]');
  assert.match(await page.textContent('#einsatz h1'), /H1/);
  assert.match(await page.textContent('#einsatz'), new RegExp(meldung));
  await page.close();
});

test('a touched form keeps its session alive while the page is shown', async () => {
  const page = await newIncidentForm();
  await fillIncident(page, 'Gehalten');
  await outlive(page);
  await submitForPage(page, '#einsatzformular button[type=submit]');
  assert.equal(await page.locator('dialog.anmeldedialog').count(), 0);
  assert.match(await page.textContent('#einsatz'), /Gehalten/);
  await page.close();
});

test('a first-aid post logged out elsewhere gets its patient registered after the password', async () => {
  const { browser, service } = running;
  const page = await freshLogin('uhs', '*UHS*UHS Stadtfest');
  await page.goto(`${service.url}/service.html?showsite=uhspro`);
  await page.fill('#aufnahme [name=fieldNAME]', 'Abgelaufen');
  await page.fill('#aufnahme [name=fieldVORNAME]', 'Jörg');
  await page.selectOption('#aufnahme [name=fieldUHS_PRIO]', 'II');
  // The same browser logs out in another tab: the cookie's session is gone.
  const other = await browser.context.newPage();
  await other.goto(`${service.url}/service.html?action=logout`);
  await other.close();

  await page.click('#aufnahme button:has-text("zur Liste")');
  const dialog = page.locator('dialog.anmeldedialog');
  await dialog.locator('[name=passwort]').fill(adminPassword);
  await submitForPage(page, 'dialog.anmeldedialog button[type=submit]');
  assert.match(await page.textContent('#aufgenommen'), /^Aufgenommen: Abgelaufen, Jörg/);
  await page.close();
});
