'use strict';
// Steps the scenarios share: the login form and waiting for answers that
// scripts write into a page.

// Fills and sends the login form of the page (which must show it) and waits
// for the answer page.
async function login(page, benutzer, passwort, funktion) {
  await page.fill('#benutzer', benutzer);
  await page.fill('#passwort', passwort);
  await page.selectOption('#funktion', funktion);
  await Promise.all([page.waitForNavigation(), page.click('form button[type=submit]')]);
}

async function showsLoginForm(page) {
  return (await page.locator('input[name=action][value=anmelden]').count()) === 1;
}

// The text of an element once a script has put something into it.
async function answerText(page, selector) {
  const element = await page.waitForFunction(
    (sel) => { const e = document.querySelector(sel); return e && e.textContent !== '' && e; },
    selector);
  return element.evaluate((e) => e.textContent);
}

module.exports = { login, showsLoginForm, answerText };
