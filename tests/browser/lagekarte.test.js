'use strict';
// The situation map: a layer made in the page, an area and a symbol drawn on
// it, both there again after a reload; one moved, one deleted; a drawing
// the service did not take stays on the map with the reason; the tiles come
// from the source zirarivada.ini names.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { adminPassword, serviceAndBrowser } = require('./harness');
const { answerAfter, loggedInSession } = require('./pageactions');

// Tiles of a configured source, which the browser test answers itself.
const tiles = 'http://127.0.0.1:9/kacheln/{z}/{x}/{y}.png';
const running = serviceAndBrowser({
  ini: `[Lagekarte]\r\nKacheln=${tiles}\r\nNamensnennung=<b>Kartendienst</b> & Co\r\n`,
});
const mapPage = () => `${running.service.url}/service.html?showsite=lagekarte`;
// A label with every character the map's texts pass through escaped.
const label = 'ELW 1 "Nord" & <Süd> ß';

async function openMap(page) {
  await page.goto(mapPage(), { waitUntil: 'networkidle' });
  await page.waitForSelector('#karte.leaflet-container');
}

// A point of the map as a fraction of its width and height.
async function at(page, x, y) {
  const box = await page.locator('#karte').boundingBox();
  return { x: box.x + box.width * x, y: box.y + box.height * y };
}

async function clickMap(page, x, y) {
  const point = await at(page, x, y);
  await page.mouse.move(point.x, point.y);
  await page.mouse.click(point.x, point.y);
}

// The layer's elements as the service exports them for the map.
async function exported(page, layer) {
  return page.evaluate(async (id) => {
    const reply = await fetch(`/service.html?export=map_lagekarte&id=${id}`);
    return (await reply.json()).features;
  }, layer);
}

test('a layer is made, an area and a symbol drawn, moved and deleted', { timeout: 120000 }, async () => {
  const { service, browser } = running;
  const session = await loggedInSession(browser, service, 'admin', adminPassword, 'Einsatzleitung');
  try {
    const { page } = session;
    await page.setViewportSize({ width: 1280, height: 800 });
    await openMap(page);
    await page.fill('#neueebene [name=layername]', 'Abschnitte "Nord" & Süd');
    await Promise.all([page.waitForNavigation(), page.click('#neueebene button[type=submit]')]);
    await page.waitForSelector('#karte.leaflet-container');
    const row = page.locator('.kartenebene', { hasText: 'Abschnitte "Nord" & Süd' });
    assert.ok(await row.locator('[type=radio]').isChecked(), 'the new layer is the one drawn on');
    const layer = await row.getAttribute('data-ebene');

    await page.click('[data-zeichnen=Polygon]');
    assert.equal(await answerAfter(page, '#kartenantwort', async () => {
      for (const [x, y] of [[0.3, 0.3], [0.5, 0.3], [0.5, 0.5], [0.3, 0.5], [0.3, 0.3]]) await clickMap(page, x, y);
    }), 'Gespeichert.');

    await page.click('.kartenstil summary');
    await page.selectOption('#kartensymbol', 'TZ_Einsatzleitung');
    await page.fill('#symboltext', label);
    await page.click('[data-zeichnen=Symbol]');
    assert.equal(await answerAfter(page, '#kartenantwort', () => clickMap(page, 0.7, 0.6)), 'Gespeichert.');

    await openMap(page);
    assert.equal(await page.locator('#karte path.leaflet-interactive').count(), 1, 'the area');
    const symbol = page.locator('#karte .kartensymbol');
    assert.equal(await symbol.locator('span').textContent(), label);
    assert.equal(await symbol.locator('img').getAttribute('src'), '/TZ_Einsatzleitung.png');
    const before = await exported(page, layer);
    assert.deepEqual(before.map((f) => f.geometry.type), ['Polygon', 'Point']);

    await page.click('[data-modus=Drag]');
    const from = await symbol.boundingBox();
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    assert.equal(await answerAfter(page, '#kartenantwort', async () => {
      await page.mouse.move(from.x + from.width / 2 + 120, from.y + from.height / 2 + 80, { steps: 10 });
      await page.mouse.up();
    }), 'Gespeichert.');
    const moved = (await exported(page, layer))[1];
    assert.equal(moved.properties.id, before[1].properties.id);
    assert.ok(moved.geometry.coordinates[0] > before[1].geometry.coordinates[0], 'moved east');
    assert.ok(moved.geometry.coordinates[1] < before[1].geometry.coordinates[1], 'moved south');

    await page.click('[data-modus=Removal]');
    assert.equal(await answerAfter(page, '#kartenantwort', async () => {
      await page.click('#karte path.leaflet-interactive');
    }), 'Gelöscht.');
    assert.deepEqual((await exported(page, layer)).map((f) => f.properties.id), [moved.properties.id]);

    await openMap(page);
    assert.equal(await page.locator('#karte path.leaflet-interactive').count(), 0);
    assert.equal(await page.locator('#karte .kartensymbol span').textContent(), label);
  } finally {
    await session.close();
  }
});

test('a drawing the service did not take stays on the map with the reason', { timeout: 60000 }, async () => {
  const { service, browser } = running;
  const session = await loggedInSession(browser, service, 'disponent', adminPassword, 'Disponent');
  try {
    const { page } = session;
    await openMap(page);
    await page.fill('#neueebene [name=layername]', 'Zweite Ebene');
    await Promise.all([page.waitForNavigation(), page.click('#neueebene button[type=submit]')]);
    await page.waitForSelector('#karte.leaflet-container');
    const before = await page.locator('#karte path.leaflet-interactive').count();
    // The session ends while the map is open; the user does not log in again.
    await page.request.get(`${service.url}/service.html?action=logout`);
    await page.click('[data-zeichnen=Line]');
    for (const [x, y] of [[0.2, 0.2], [0.4, 0.3], [0.4, 0.3]]) await clickMap(page, x, y);
    await page.click('.anmeldedialog [data-abbrechen]');
    assert.match(await page.textContent('#kartenantwort'), /^Nicht angemeldet – nichts wurde gesendet\.Erneut senden$/);
    assert.equal(await page.locator('#karte path.leaflet-interactive').count(), before + 1, 'the line stays');
    assert.equal(await page.locator('#karte path[stroke-dasharray]').count(), 1, 'marked as not saved');
  } finally {
    await session.close();
  }
});

test('the map shows the tiles of the configured source and their attribution as text', { timeout: 60000 }, async () => {
  const { service, browser } = running;
  const session = await loggedInSession(browser, service, 'disponent', adminPassword, 'Disponent');
  try {
    const { page } = session;
    const asked = [];
    // A one-pixel picture for every tile.
    const pixel = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
    await page.route(/\/kacheln\//, (route) => {
      asked.push(route.request().url());
      return route.fulfill({ status: 200, contentType: 'image/png', body: pixel });
    });
    await openMap(page);
    await page.waitForSelector('#karte img.leaflet-tile-loaded');
    assert.ok(asked.length > 0 && asked.every((url) => /^http:\/\/127\.0\.0\.1:9\/kacheln\/\d+\/\d+\/\d+\.png$/.test(url)), asked.join('\n'));
    assert.equal(await page.textContent('#karte .leaflet-control-attribution'), '<b>Kartendienst</b> & Co');
  } finally {
    await session.close();
  }
});
