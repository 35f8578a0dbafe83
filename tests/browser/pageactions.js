'use strict';
// Steps the scenarios share: the login form, waiting for answers that
// scripts write into a page, and a second client beside the browser.
const { request } = require('playwright-core');

// Fills and sends the login form of the page (which must show it) and waits
// for the answer page.
async function login(page, benutzer, passwort, funktion) {
  await page.fill('#benutzer', benutzer);
  await page.fill('#passwort', passwort);
  await page.selectOption('#funktion', funktion);
  await Promise.all([page.waitForNavigation(), page.click('form button[type=submit]')]);
}

// A new page of the browser, logged in through the login form of the service.
async function loggedInPage(browser, service, benutzer, passwort, funktion) {
  const page = await browser.context.newPage();
  await page.goto(`${service.url}/`);
  await login(page, benutzer, passwort, funktion);
  return page;
}

// A page logged in within a browser context of its own, so that its session
// cookie is not that of another login; close() ends the context.
async function loggedInSession(browser, service, benutzer, passwort, funktion) {
  const context = await browser.context.browser().newContext();
  const page = await loggedInPage({ context }, service, benutzer, passwort, funktion);
  return { page, close: () => context.close() };
}

// Opens a situation from the situation list as its button does; the command
// page of the situation follows.
async function openSituation(page, service, name) {
  await page.goto(`${service.url}/service.html?showlagesite=lageselect`);
  await submitForPage(page, `#lagenliste tr:has-text("${name}") button:has-text("Lage öffnen")`);
  await page.waitForSelector('#lagefuehrung');
}

async function showsLoginForm(page) {
  return (await page.locator('input[name=action][value=anmelden]').count()) === 1;
}

// The text of an element once a script has put an answer into it (not the
// note that a send is under way).
async function answerText(page, selector) {
  const element = await page.waitForFunction(
    (sel) => {
      const e = document.querySelector(sel);
      return e && e.textContent !== '' && !e.classList.contains('laeuft') && e;
    },
    selector);
  return element.evaluate((e) => e.textContent);
}

// The answer a script writes into the element after the given step; the
// element is emptied first, so an earlier answer is not taken for this one.
async function answerAfter(page, selector, step) {
  await page.$eval(selector, (e) => { e.textContent = ''; });
  await step();
  return answerText(page, selector);
}

// Waits until the element's text is the expected one (lists that a script
// reloads after an action).
async function waitForText(page, selector, expected) {
  await page.waitForFunction(([sel, text]) => {
    const e = document.querySelector(sel);
    return e !== null && e.textContent.trim() === text;
  }, [selector, expected]);
}

// Sends a form of a whole page, which the page's script posts: the page the
// service answers takes the place of this one without a navigation.
async function submitForPage(page, button) {
  const shown = await page.evaluateHandle(() => document.body);
  await page.click(button);
  await page.waitForFunction((body) => document.body !== body, shown);
  await shown.dispose();
}

// The service sends its pages in Windows-1252.
async function pageText(response) {
  return new TextDecoder('windows-1252').decode(await response.body());
}

// An HTTP client with cookies of its own, logged in like the login form does:
// a second user working beside the browser's at the same time. Its post()
// sends a form to /service.html and answers the page text.
async function loggedInClient(baseURL, benutzer, passwort, funktion) {
  const client = await request.newContext({ baseURL });
  const post = async (form) => pageText(await client.post('/service.html', { form }));
  if ((await post({ action: 'anmelden', benutzer, passwort, funktion })).includes('value="anmelden"')) {
    await client.dispose();
    throw new Error(`${benutzer} could not log in as ${funktion}`);
  }
  return {
    post,
    get: async (query) => pageText(await client.get(`/service.html?${new URLSearchParams(query)}`)),
    close: () => client.dispose(),
  };
}

// Opens an incident through a logged-in client as the incident form does and
// answers its number.
async function openIncident(client, fields) {
  const view = await client.post({ action: 'createeinsatz', einsatznummer: '', target: 'einsatz', ...fields });
  const [, nummer] = /data-einsatznummer="(\d+)"/.exec(view) ?? [];
  if (!nummer) throw new Error(`no incident opened:\n${view}`);
  return nummer;
}

module.exports = {
  login, loggedInPage, loggedInSession, openSituation, showsLoginForm, answerText, answerAfter, waitForText,
  submitForPage, loggedInClient,
  openIncident,
};
