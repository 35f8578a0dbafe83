'use strict';
// Shows every page of the default installation once with Metro UI's whole
// stylesheets and once with the cut ones the build writes, and compares the
// two screenshots pixel by pixel: the cut stylesheets must change nothing.
//
//   ZIRA_PROGRAM_DIR=build/program node tests/browser/stylesheetparity.js
//
// Each page is shown as a phone, a tablet and a desktop, and printed once;
// collapsed parts (<details>) are opened first. Both kinds are shown on the
// same loaded page, so its content (a clock, a polled list) is the same.
// Pairs that differ are written to ZIRA_PARITY_DIR (default
// /dev/shm/zira-stylesheetparity) as whole.png, cut.png, diff.png (differing
// pixels red) and styles.txt (the computed styles that differ); report.txt
// lists them. Not part of the suite: it takes several minutes.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { adminPassword, serviceAndBrowser } = require('./harness');
const { loggedInClient, loggedInSession, openIncident, openSituation } = require('./pageactions');

const metro = path.join(process.env.ZIRA_PROGRAM_DIR ?? '', 'html', 'metro');
const stylesheets = {
  whole: path.join(metro, 'vollstaendig'),
  cut: metro,
};
const outputFolder = process.env.ZIRA_PARITY_DIR ?? '/dev/shm/zira-stylesheetparity';
// ZIRA_PARITY_ONLY: a regular expression; only the pairs whose name (user,
// query, view) it finds are compared.
const only = new RegExp(process.env.ZIRA_PARITY_ONLY ?? '');
const screens = [
  { name: 'phone', width: 390, height: 844 },
  { name: 'tablet', width: 1024, height: 768 },
  { name: 'desktop', width: 1280, height: 800 },
];

const incidents = {};
const running = serviceAndBrowser({}, async ({ service }) => {
  // An incident of this run with a resource at it, beside the demo's own.
  const dispatcher = await loggedInClient(service.url, 'disponent', adminPassword, 'Disponent');
  try {
    incidents.own = await openIncident(dispatcher, {
      fieldSTICHWORT: 'F2', fieldSTRASSE: 'Hauptstrasse', fieldHAUSNUMMER: '7', fieldMELDUNG: 'Rauch aus Dachstuhl',
    });
    assert.equal(await dispatcher.post({ action: 'emdispo', einsatznummer: incidents.own, rufname: 'Florian Musterstadt 1/44-1' }), 'ok');
    const list = await dispatcher.get({ showsite: 'einsaetze' });
    incidents.demo = [...list.matchAll(/data-einsatznummer="(\d+)"/g)].map((m) => m[1]).find((n) => n !== incidents.own);
  } finally {
    await dispatcher.close();
  }
  fs.rmSync(outputFolder, { recursive: true, force: true });
  fs.mkdirSync(outputFolder, { recursive: true });
});

const situationPages = (nummer) => ['showlagesite=lageselect', 'showlagesite=addlage', 'showlagesite=command',
  'showlagesite=command&bezug=1', `showlagesite=lageeintrag&nummer=${nummer}`, 'showlagesite=lageverlauf',
  'showlagesite=lageverlauf_own', 'showlagesite=auftragsverfolgung', 'showlagesite=auftragsverfolgung_offen'];

const incidentPages = (nummer) => [`showsite=einsatz&einsatznummer=${nummer}`,
  `showsite=einsatzedit&einsatznummer=${nummer}`, `showsite=elweinsatz&einsatznummer=${nummer}`,
  `showsite=ebmain&einsatznummer=${nummer}`, `showsite=ebedit&einsatznummer=${nummer}`,
  `showsite=ebabschluss&einsatznummer=${nummer}`, `showsite=uwsichtung&einsatznummer=${nummer}`,
  `showsite=manveinsatz&einsatznummer=${nummer}`];

const commandPages = () => ['showsite=start', 'showsite=passwort', 'showsite=wachbuch', 'showsite=einsaetze',
  'showsite=einsaetzegeschlossen', 'showsite=einsatzneu', 'showsite=gespeichert', 'showsite=einsatzmittel',
  'showsite=unwetterliste', 'showsite=ereignisse', 'showsite=wacheinteilung', 'showsite=lagekarte',
  ...incidentPages(incidents.own), ...incidentPages(incidents.demo)];

const roles = [
  {
    benutzer: 'disponent', funktion: 'Disponent', situation: true,
    queries: () => [...commandPages(), ...situationPages(2)],
  },
  {
    benutzer: 'admin', funktion: 'Einsatzleitung', situation: true,
    queries: () => [...commandPages(), ...situationPages(3)],
  },
  {
    benutzer: 'einsatzleiter', funktion: 'Abschnittsleitung Nord', situation: true,
    queries: () => ['showsite=start', 'showsite=passwort', ...situationPages(2)],
  },
  {
    benutzer: 'fernmelder', funktion: 'Fernmelder', situation: true,
    queries: () => ['showsite=start', ...situationPages(1)],
  },
  {
    benutzer: 'besatzung', funktion: 'Florian Musterstadt 2/19-1',
    queries: () => ['showsite=fahrzeug', 'showsite=start', 'showsite=passwort', 'showlagesite=command'],
  },
  {
    benutzer: 'uhs', funktion: '*UHS*UHS Stadtfest',
    queries: () => ['showsite=start', 'showsite=patienten', 'showsite=uhspro', 'showsite=editpatuhs&id=1',
      'showsite=transportanf', 'showsite=transportanf&ID=1', 'showsite=uhs_gesamtsuche',
      'showsite=uhs_gesamtsuche&suche=Becker'],
  },
];

// Both pictures drawn in a canvas: how many pixels differ, where, and a
// picture of the differing pixels.
async function comparePictures(page, first, second) {
  return page.evaluate(async ([a, b]) => {
    const load = async (base64) => createImageBitmap(await (await fetch(`data:image/png;base64,${base64}`)).blob());
    const [one, two] = [await load(a), await load(b)];
    if (one.width !== two.width || one.height !== two.height) {
      return { size: `${one.width}x${one.height} against ${two.width}x${two.height}` };
    }
    const pixels = (bitmap) => {
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const context = canvas.getContext('2d');
      context.drawImage(bitmap, 0, 0);
      return context.getImageData(0, 0, bitmap.width, bitmap.height);
    };
    const [p, q] = [pixels(one), pixels(two)];
    const diff = new ImageData(one.width, one.height);
    let count = 0;
    let box = null;
    for (let i = 0; i < p.data.length; i += 4) {
      const same = p.data[i] === q.data[i] && p.data[i + 1] === q.data[i + 1] &&
        p.data[i + 2] === q.data[i + 2] && p.data[i + 3] === q.data[i + 3];
      diff.data.set(same ? [p.data[i], p.data[i + 1], p.data[i + 2], 40] : [255, 0, 0, 255], i);
      if (same) continue;
      count += 1;
      const x = (i / 4) % one.width;
      const y = Math.floor(i / 4 / one.width);
      box = box ? [Math.min(box[0], x), Math.min(box[1], y), Math.max(box[2], x), Math.max(box[3], y)] : [x, y, x, y];
    }
    const canvas = new OffscreenCanvas(one.width, one.height);
    canvas.getContext('2d').putImageData(diff, 0, 0);
    const bytes = new Uint8Array(await (await canvas.convertToBlob()).arrayBuffer());
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return { count, box, diff: btoa(binary) };
  }, [first.toString('base64'), second.toString('base64')]);
}

async function screenshot(page) {
  return page.screenshot({ fullPage: true, animations: 'disabled', caret: 'hide' });
}

// Puts the text of Metro's stylesheets of the given kind in place of those the
// page has (its links, or the text put in before) and waits for the icon font.
// Text, not a link: it applies at once, with no request that could race.
async function useStylesheets(page, kind) {
  const sheets = Object.fromEntries(['metro.css', 'icons.css']
    .map((name) => [name, fs.readFileSync(path.join(stylesheets[kind], name), 'utf8')]));
  await page.evaluate((texts) => {
    for (const element of document.querySelectorAll('link[href^="/metro/"], style[data-metro]')) {
      const style = document.createElement('style');
      style.dataset.metro = element.dataset.metro ?? element.getAttribute('href').slice('/metro/'.length);
      style.textContent = texts[style.dataset.metro];
      element.replaceWith(style);
    }
  }, sheets);
  await page.evaluate(async () => {
    document.body.getBoundingClientRect();
    await document.fonts.load('16px metro', '\ue900');
    await document.fonts.ready;
  });
}

// The page as shown after its fragments have arrived, every <details> open,
// with the cut stylesheets, then on the same page (so with the same content)
// with the whole ones, and, where the two differ, with the cut ones again:
// the first picture after a page has loaded may differ from later ones at
// the edges of rounded corners.
async function pictures(page, url) {
  await page.goto(url, { waitUntil: 'networkidle' });
  await page.evaluate(() => document.querySelectorAll('details').forEach((d) => { d.open = true; }));
  await useStylesheets(page, 'cut');
  const cut = await screenshot(page);
  await useStylesheets(page, 'whole');
  const whole = await screenshot(page);
  if (whole.equals(cut)) return { cut, whole };
  await useStylesheets(page, 'cut');
  const again = await screenshot(page);
  await useStylesheets(page, 'whole');
  return { cut: again, whole };
}

// Every element's computed style (and that of its ::before and ::after).
function computedStyles(page) {
  return page.evaluate(() => {
    const path = (e) => {
      const parts = [];
      for (let n = e; n && n.nodeType === 1; n = n.parentElement) {
        const index = n.parentElement ? [...n.parentElement.children].indexOf(n) : 0;
        parts.unshift(`${n.tagName.toLowerCase()}${n.id ? `#${n.id}` : ''}${n.className && typeof n.className === 'string' ? `.${n.className.trim().split(/\s+/).join('.')}` : ''}:${index}`);
      }
      return parts.join(' > ');
    };
    const styles = {};
    for (const element of document.querySelectorAll('*')) {
      for (const pseudo of [null, '::before', '::after']) {
        const style = getComputedStyle(element, pseudo);
        const values = {};
        for (const property of style) values[property] = style.getPropertyValue(property);
        styles[`${path(element)}${pseudo ?? ''}`] = values;
      }
    }
    return styles;
  });
}

// Which properties of which elements the two kinds of stylesheets set
// differently; the page shows the whole ones when called.
async function styleDifferences(page) {
  const whole = await computedStyles(page);
  await useStylesheets(page, 'cut');
  const cut = await computedStyles(page);
  const lines = [];
  for (const [element, values] of Object.entries(whole)) {
    for (const [property, value] of Object.entries(values)) {
      if (cut[element]?.[property] !== value) lines.push(`${element}\n  ${property}: ${value} -> ${cut[element]?.[property]}`);
    }
  }
  return lines.join('\n');
}

// Each query on each screen and in print; answers one line per pair that
// differs, and writes its pictures.
async function compareAll(page, comparer, label, queries) {
  const differing = [];
  const views = [...screens.map((s) => ({ ...s, media: 'screen' })), { ...screens[2], name: 'print', media: 'print' }];
  for (const view of views) {
    await page.setViewportSize({ width: view.width, height: view.height });
    await page.emulateMedia({ media: view.media, reducedMotion: 'reduce' });
    for (const query of queries) {
      const name = `${label}-${query || 'anmeldung'}-${view.name}`.replace(/[^A-Za-z0-9_-]+/g, '_');
      if (!only.test(name)) continue;
      const url = query === '' ? `${running.service.url}/` : `${running.service.url}/service.html?${query}`;
      // A page that polls may change while it is shown: only a difference
      // that every one of three showings has counts.
      let shown;
      for (let attempt = 0; attempt < 3 && !shown?.whole.equals(shown.cut); attempt++) shown = await pictures(page, url);
      const { whole, cut } = shown;
      if (whole.equals(cut)) continue;
      const result = await comparePictures(comparer, whole, cut);
      if (result.count === 0) continue;
      const folder = path.join(outputFolder, name);
      fs.mkdirSync(folder, { recursive: true });
      fs.writeFileSync(path.join(folder, 'whole.png'), whole);
      fs.writeFileSync(path.join(folder, 'cut.png'), cut);
      if (result.diff) fs.writeFileSync(path.join(folder, 'diff.png'), Buffer.from(result.diff, 'base64'));
      fs.writeFileSync(path.join(folder, 'styles.txt'), await styleDifferences(page));
      const line = `${name}: ${result.size ?? `${result.count} pixels in ${result.box.join(',')}`}`;
      fs.appendFileSync(path.join(outputFolder, 'report.txt'), `${line}\n`);
      differing.push(line);
    }
  }
  return differing;
}

async function withComparer(context, work) {
  const comparer = await context.newPage();
  try {
    return await work(comparer);
  } finally {
    await comparer.close();
  }
}

test('the login page looks the same with the cut stylesheets', { timeout: 600000 }, async () => {
  const context = await running.browser.context.browser().newContext();
  try {
    const page = await context.newPage();
    const differing = await withComparer(context, (comparer) =>
      compareAll(page, comparer, 'anmeldung', ['']));
    assert.deepEqual(differing, []);
  } finally {
    await context.close();
  }
});

for (const role of roles) {
  test(`the pages of ${role.funktion} look the same with the cut stylesheets`, { timeout: 1800000 }, async () => {
    const { service, browser } = running;
    const session = await loggedInSession(browser, service, role.benutzer, adminPassword, role.funktion);
    try {
      const context = session.page.context();
      if (role.situation) await openSituation(session.page, service, 'Dauerlage Musterstadt');
      const differing = await withComparer(context, (comparer) =>
        compareAll(session.page, comparer, role.benutzer, role.queries()));
      assert.deepEqual(differing, []);
    } finally {
      await session.close();
    }
  });
}
