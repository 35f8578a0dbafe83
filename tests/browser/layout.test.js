'use strict';
// The pages staff use most, on a phone and on a tablet: nothing cut off,
// no label clipped; and the status overview of the demo data.
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { adminPassword, serviceAndBrowser } = require('./harness');
const { loggedInPage, loggedInClient, openIncident } = require('./pageactions');

const screens = [
  { name: 'phone', width: 390, height: 844 },
  { name: 'tablet', width: 1024, height: 768 },
];

let page;
let dispatcher;
let incident;
const running = serviceAndBrowser({}, async ({ service, browser }) => {
  dispatcher = await loggedInClient(service.url, 'disponent', adminPassword, 'Disponent');
  incident = await openIncident(dispatcher, {
    fieldSTICHWORT: 'H2 Y', fieldSTRASSE: 'Hauptstrasse', fieldHAUSNUMMER: '12',
    fieldMELDUNG: 'Pkw gegen Baum, eine Person eingeklemmt, Betriebsstoffe laufen aus',
  });
  for (const rufname of ['Florian Musterstadt 1/10-1', 'Florian Musterstadt 1/44-1']) {
    assert.equal(await dispatcher.post({ action: 'emdispo', einsatznummer: incident, rufname }), 'ok');
  }
  page = await loggedInPage(browser, service, 'disponent', adminPassword, 'Disponent');
});
after(() => dispatcher?.close());

// What of the page does not fit: controls that reach beyond the screen or
// beyond a frame that scrolls sideways, and labels wider than their box.
function misfits() {
  const width = window.innerWidth;
  const shown = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
  const name = (e) => `${e.tagName.toLowerCase()} "${(e.textContent || e.name || '').trim().slice(0, 30)}"`;
  const outside = [];
  for (const control of document.querySelectorAll('button, .button, input:not([type=hidden]), select, textarea')) {
    if (!shown(control)) continue;
    const box = control.getBoundingClientRect();
    let right = width;
    for (let frame = control.parentElement; frame; frame = frame.parentElement) {
      if (getComputedStyle(frame).overflowX !== 'visible') right = Math.min(right, frame.getBoundingClientRect().right);
    }
    if (box.left < 0 || box.right > right + 0.5) outside.push(`${name(control)} ${box.left}..${box.right} of ${right}`);
  }
  const clipped = [...document.querySelectorAll('.tile, .tile .name, label, .button, h1, h2')]
    .filter((e) => shown(e) && e.scrollWidth > e.clientWidth + 0.5)
    .map((e) => `${name(e)} ${e.scrollWidth} > ${e.clientWidth}`);
  return { overflow: document.documentElement.scrollWidth - width, outside, clipped };
}

test('the start page, the incident view and the resources fit phone and tablet', { timeout: 120000 }, async () => {
  const sites = {
    start: 'showsite=start',
    einsatz: `showsite=einsatz&einsatznummer=${incident}`,
    einsatzmittel: 'showsite=einsatzmittel',
  };
  for (const screen of screens) {
    await page.setViewportSize({ width: screen.width, height: screen.height });
    for (const [site, query] of Object.entries(sites)) {
      await page.goto(`${running.service.url}/service.html?${query}`);
      const where = `${site} on a ${screen.name}`;
      const found = await page.evaluate(misfits);
      assert.ok(found.overflow <= 0, `${where} scrolls sideways by ${found.overflow}px`);
      assert.deepEqual(found.outside, [], `${where}: controls cut off`);
      assert.deepEqual(found.clipped, [], `${where}: labels clipped`);
    }
    // The status buttons of a resource stand in one row.
    for (const list of ['#einsatzmittelliste', `#emliste`]) {
      await page.goto(`${running.service.url}/service.html?${list === '#emliste' ? sites.einsatz : sites.einsatzmittel}`);
      // The incident's list arrives as a fragment after the page.
      await page.waitForSelector(`${list} tbody tr`);
      const rows = await page.$$eval(`${list} tbody tr`, (trs) => trs.map((tr) =>
        new Set([...tr.querySelectorAll('.statusknopf')].map((b) => Math.round(b.getBoundingClientRect().top))).size));
      assert.ok(rows.length > 0, list);
      assert.deepEqual(rows, rows.map(() => 1), `${list} on a ${screen.name}: rows of status buttons`);
    }
  }
  await page.setViewportSize({ width: 1280, height: 800 });
});

test('the demo status board shows every demo resource beside a legend of the statuses', { timeout: 60000 }, async () => {
  await page.goto(`${running.service.url}/service.html?showsite=einsatzmittel`);
  const resources = await page.$$eval('#einsatzmittelliste tbody tr', (trs) => trs.map((tr) => tr.dataset.rufname));
  assert.equal(resources.length, 8);
  const onBoard = await page.$$eval('#tableaus table td', (tds) => tds.map((td) => td.textContent.trim()));
  for (const rufname of resources) assert.ok(onBoard.includes(rufname), `${rufname} is not on the board`);
  assert.equal(await page.locator('#ohneplatz').count(), 0);

  const legend = await page.$$eval('#statuslegende li', (items) => items.map((li) => ({
    status: li.dataset.status,
    colour: getComputedStyle(li.querySelector('.statusfarbe')).backgroundColor,
  })));
  assert.deepEqual(legend.map((item) => item.status), ['0', '1', '2', '3', '4', '5', '6', '7', '8', '9']);
  // The legend paints with the colours of the lists: ready resources show 2, the one in the workshop 6.
  const listColour = (rufname) => page.$eval(`#einsatzmittelliste tr[data-rufname="${rufname}"] .emstatus`,
    (td) => getComputedStyle(td).backgroundColor);
  assert.equal(legend[2].colour, await listColour('Florian Musterstadt 2/46-1'));
  assert.equal(legend[6].colour, await listColour('Florian Musterstadt 1/23-1'));
  assert.notEqual(legend[6].colour, 'rgb(255, 255, 255)', 'status 6 must not look like an empty cell');
});
