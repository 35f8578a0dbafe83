'use strict';
// Logging in and out through the default installation's pages.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { adminPassword, serviceAndBrowser } = require('./harness');
const { login, showsLoginForm, answerText } = require('./pageactions');

const running = serviceAndBrowser();

// A page on the login form, with no session left from an earlier scenario.
async function loginPage() {
  await running.browser.context.clearCookies();
  const page = await running.browser.context.newPage();
  await page.goto(`${running.service.url}/`);
  return page;
}

test('a wrong password shows the login form with its message, the name and the function', { timeout: 60000 }, async () => {
  const page = await loginPage();
  // Started with --demo, the page says where the demo accounts are described.
  assert.equal(await page.textContent('#demohinweis'), 'Demo-Zugänge: siehe README.md, Abschnitt „Demo-Zugänge“.');
  // The post's option says what it is where a phone shows no group labels.
  assert.equal(await page.textContent('#funktion option[value="*UHS*UHS Stadtfest"]'), 'UHS Stadtfest (Sanitätsstelle)');
  for (const [benutzer, funktion] of [['admin', 'Einsatzleitung'], ['uhs', '*UHS*UHS Stadtfest'],
    ['O\'Brien "<b>{$funktion}</b>"', 'Fernmelder']]) {
    await login(page, benutzer, 'falsch', funktion);
    assert.ok(await showsLoginForm(page));
    assert.equal(await page.textContent('#meldung'), 'Benutzername oder Kennwort falsch.');
    assert.equal(await page.inputValue('#benutzer'), benutzer);
    assert.equal(await page.inputValue('#funktion'), funktion);
    assert.equal(await page.inputValue('#passwort'), '');
    assert.equal(await page.locator('#funktion option[selected]').count(), 1);
  }
  assert.deepEqual(await running.browser.context.cookies(), []);
  await page.close();
});

test('a function the account may not take is refused, and the list then offers only its own', { timeout: 60000 }, async () => {
  const page = await loginPage();
  await login(page, 'fernmelder', adminPassword, 'Einsatzleitung');
  assert.ok(await showsLoginForm(page));
  assert.equal(await page.textContent('#meldung'), 'Diese Funktion ist für Sie nicht freigegeben.');
  assert.equal(await page.inputValue('#benutzer'), 'fernmelder');
  const choices = await page.$$eval('#funktion optgroup[label="Funktionen"] option', (options) => options.map((o) => o.value));
  assert.deepEqual(choices, ['Fernmelder']);
  assert.deepEqual(await running.browser.context.cookies(), []);

  await login(page, 'fernmelder', adminPassword, 'Fernmelder');
  assert.equal(await page.textContent('#kopffunktion'), 'Fernmelder');
  await page.close();
});

test('the administrator logs in, changes the password and logs out', { timeout: 120000 }, async () => {
  const page = await loginPage();
  const choices = await page.$$eval('#funktion option', (options) => options.map((o) => o.value));
  assert.ok(choices.includes('Einsatzleitung'), choices.join());
  assert.ok(choices.includes('*UHS*UHS Stadtfest'), choices.join());

  await login(page, 'admin', adminPassword, 'Einsatzleitung');
  assert.equal(await page.textContent('h1'), 'Willkommen, admin');
  assert.equal(await page.textContent('#kopfbenutzer'), 'admin');
  assert.equal(await page.textContent('#kopffunktion'), 'Einsatzleitung');
  assert.equal(await page.title(), 'Start | ZIRArivada');

  await Promise.all([page.waitForNavigation(), page.click('.kopf-menue >> text=Kennwort')]);
  const change = async (oldPassword, newPassword) => {
    await page.$eval('#kennwortantwort', (e) => { e.textContent = ''; });
    await page.fill('[name=oldpasswort]', oldPassword);
    await page.fill('[name=newpasswort1]', newPassword);
    await page.fill('[name=newpasswort2]', newPassword);
    await page.click('#kennwort button[type=submit]');
    return answerText(page, '#kennwortantwort');
  };
  // Characters beyond ASCII must reach the service as the login form sends them.
  const newPassword = 'Kennwört-€-2';
  assert.equal(await change('falsch', newPassword), 'Das angegebene Passwort ist nicht korrekt!');
  assert.equal(await change(adminPassword, newPassword), 'Ihr Kennwort wurde geändert.');

  await Promise.all([page.waitForNavigation(), page.click('#abmelden')]);
  assert.ok(await showsLoginForm(page));
  await page.goto(`${running.service.url}/service.html?showsite=passwort`);
  assert.ok(await showsLoginForm(page), 'the session ends with the logout');

  await login(page, 'admin', adminPassword, 'Einsatzleitung');
  assert.equal(await page.textContent('#meldung'), 'Benutzername oder Kennwort falsch.');
  await login(page, 'admin', newPassword, 'Einsatzleitung');
  assert.equal(await page.textContent('h1'), 'Willkommen, admin');
  await page.close();
});

test('a first-aid post logs in with its post name', { timeout: 60000 }, async () => {
  const page = await loginPage();
  await login(page, 'uhs', adminPassword, '*UHS*UHS Stadtfest');
  assert.equal(await page.textContent('h1'), 'Sanitätsstelle UHS Stadtfest');
  assert.equal(await page.textContent('#kopffunktion'), 'UHS Stadtfest');
  // A post's password lives in its own table; the header offers no change.
  assert.equal(await page.locator('.kopf-menue >> text=Kennwort').count(), 0);

  await Promise.all([page.waitForNavigation(), page.click('#abmelden')]);
  assert.ok(await showsLoginForm(page));
  await page.close();
});

test('one user who keeps mistyping locks out only that name, and a password in the address is refused', { timeout: 60000 }, async () => {
  const page = await loginPage();
  for (let attempt = 1; attempt <= 6; attempt++) {
    await login(page, 'einsatzleiter', `vertippt-${attempt}`, 'Einsatzleitung');
    assert.ok(await showsLoginForm(page));
  }
  assert.match(await page.textContent('#meldung'), /^Zu viele fehlgeschlagene Anmeldungen mit diesem Benutzernamen\./);
  // The others at the same terminal go on at once (the form anew: it now
  // offers only the functions of the mistyped name).
  await page.goto(`${running.service.url}/`);
  await login(page, 'disponent', adminPassword, 'Disponent');
  assert.equal(await page.textContent('#kopffunktion'), 'Disponent');

  await running.browser.context.clearCookies();
  await page.goto(`${running.service.url}/service.html?action=anmelden&benutzer=disponent&passwort=${encodeURIComponent(adminPassword)}&funktion=Disponent`);
  assert.ok(await showsLoginForm(page));
  assert.match(await page.textContent('#meldung'), /Das Kennwort darf nicht in der Adresse stehen\./);
  assert.deepEqual(await running.browser.context.cookies(), []);
  await page.close();
});
