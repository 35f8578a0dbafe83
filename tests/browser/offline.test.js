'use strict';
// A dispatcher whose link drops: status presses wait in the browser, also
// across a reload, and reach the service in the order pressed once the link
// is back; any other send says it failed, keeps the typed text and offers to
// send again.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { adminPassword, serviceAndBrowser } = require('./harness');
const { loggedInPage, waitForText, submitForPage } = require('./pageactions');

// The dispatcher logs in once; the browser's pages share the session.
const running = serviceAndBrowser({}, async ({ service, browser }) => {
  await (await loggedInPage(browser, service, 'disponent', adminPassword, 'Disponent')).close();
});
const listAddress = () => `${running.service.url}/service.html?showsite=einsatzmittel`;
const row = (rufname) => `#einsatzmittelliste tr[data-rufname="${rufname}"]`;
const press = (page, rufname, status) => page.click(`${row(rufname)} button[data-status="${status}"]`);

async function dispatcherPage(address) {
  const page = await running.browser.context.newPage();
  await page.goto(address);
  return page;
}

async function twoResources(page) {
  const names = await page.$$eval('#einsatzmittelliste tr[data-rufname]', (rows) => rows.map((r) => r.dataset.rufname));
  assert.ok(names.length >= 2, 'the demo data has resources');
  return names.slice(0, 2);
}

const waitingCount = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('elw-warteschlange') || '[]').length);

test('status presses without a connection wait and arrive in order once it is back', async () => {
  const page = await dispatcherPage(listAddress());
  const [first, second] = await twoResources(page);
  await running.browser.context.setOffline(true);
  try {
    await press(page, first, '3');
    await waitForText(page, `${row(first)} [data-antwortbei]`, 'Status 3: Einsatz übernommen – wartet auf Verbindung');
    await press(page, first, '6');
    await press(page, second, '6');
    await press(page, second, '3');
    await waitForText(page, `${row(second)} [data-antwortbei]`,
      'Status 6: nicht einsatzbereit, Status 3: Einsatz übernommen – wartet auf Verbindung');
    assert.equal(await waitingCount(page), 4);
    await waitForText(page, '#warteschlange',
      '4 Statusmeldungen warten auf Verbindung und werden gesendet, sobald der Dienst wieder erreichbar ist.');
  } finally {
    await running.browser.context.setOffline(false);
  }
  // The last press of each resource is its status: they went in order.
  await waitForText(page, `${row(first)} .emstatus b`, '6');
  await waitForText(page, `${row(second)} .emstatus b`, '3');
  await waitForText(page, `${row(second)} [data-antwortbei]`, 'Status 3 gesetzt.');
  await page.waitForSelector('#warteschlange', { state: 'detached' });
  assert.equal(await waitingCount(page), 0);
  await page.close();
});

test('waiting status presses are kept when the page goes and are sent by the next one', async () => {
  const page = await dispatcherPage(listAddress());
  const [first] = await twoResources(page);
  await running.browser.context.setOffline(true);
  try {
    await press(page, first, '4');
    await press(page, first, '1');
    await waitForText(page, `${row(first)} [data-antwortbei]`,
      'Status 4: am Einsatzort, Status 1: frei über Funk – wartet auf Verbindung');
    await page.close();
  } finally {
    await running.browser.context.setOffline(false);
  }
  const next = await dispatcherPage(listAddress());
  await waitForText(next, `${row(first)} .emstatus b`, '1');
  await next.waitForSelector('#warteschlange', { state: 'detached' });
  assert.equal(await waitingCount(next), 0);
  await next.close();
});

test('a form sent without a connection or refused by the server keeps its text and sends again', async () => {
  const page = await dispatcherPage(`${running.service.url}/service.html?showsite=einsatzneu`);
  await page.selectOption('[name=fieldSTICHWORT]', 'H1');
  await page.fill('[name=fieldSTRASSE]', 'Lindenweg');
  await page.fill('[name=fieldMELDUNG]', 'Ölspur – „Achtung“ Glätte');
  const submit = '#einsatzformular button[type=submit]';
  const answer = '#einsatzantwort';

  await running.browser.context.setOffline(true);
  try {
    await page.click(submit);
    await waitForText(page, answer, 'Keine Verbindung zum Dienst – nichts wurde gesendet.Erneut senden');
  } finally {
    await running.browser.context.setOffline(false);
  }
  assert.equal(await page.inputValue('[name=fieldMELDUNG]'), 'Ölspur – „Achtung“ Glätte');

  // Once more, refused by the server; while it is under way the button
  // waits and the earlier answer is gone.
  const busy = 'Zu viele gleichzeitige Anfragen von dieser Adresse. Bitte gleich noch einmal versuchen.';
  let during;
  await page.route('**/service.html', async (route) => {
    during = await page.evaluate(([b, a]) => ({
      disabled: document.querySelector(b).disabled, answer: document.querySelector(a).textContent,
    }), [submit, answer]);
    await route.fulfill({ status: 503, contentType: 'text/html; charset=ISO-8859-1', body: busy });
  });
  await page.click(`${answer} button.erneut`);
  await waitForText(page, answer, `${busy} (HTTP 503)Erneut senden`);
  assert.deepEqual(during, { disabled: true, answer: 'Wird gesendet …' });
  assert.equal(await page.isDisabled(submit), false);
  await page.unroute('**/service.html');

  await submitForPage(page, `${answer} button.erneut`);
  assert.match(await page.textContent('#einsatz h1'), /H1/);
  assert.match(await page.textContent('#einsatz'), /Ölspur – „Achtung“ Glätte/);
  await page.close();
});
