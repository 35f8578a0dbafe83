'use strict';
// A dispatcher of the demo data works incidents through the pages: from the
// new incident over its resources' statuses to closing it, and a call sign
// the service does not know yet.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { adminPassword, geocodedPlace, serviceAndBrowser } = require('./harness');
const {
  loggedInPage, loggedInSession, loggedInClient, openIncident, answerAfter, waitForText, submitForPage,
} = require('./pageactions');

const elw = 'Florian Musterstadt 1/10-1';
const hlf = 'Florian Musterstadt 1/44-1';
const inWorkshop = 'Florian Musterstadt 1/23-1';

let page;
const running = serviceAndBrowser({}, async ({ service, browser }) => {
  page = await loggedInPage(browser, service, 'disponent', adminPassword, 'Disponent');
  page.on('dialog', (dialog) => dialog.accept());
});

// Fills the incident form and answers the number of the new incident, whose
// view the browser then shows.
async function createIncident(stichwort, strasse, hausnummer) {
  await page.goto(`${running.service.url}/service.html?showsite=einsatzneu`);
  await page.selectOption('[name=fieldSTICHWORT]', stichwort);
  await page.fill('[name=fieldSTRASSE]', strasse);
  await page.fill('[name=fieldHAUSNUMMER]', hausnummer);
  await page.fill('[name=fieldMELDUNG]', 'Anrufer meldet Rauch\naus dem Keller');
  await submitForPage(page, '#einsatzformular button[type=submit]');
  return page.$eval('#einsatz', (e) => e.dataset.einsatznummer);
}

const dispatch = (rufname, onPage = page) => answerAfter(onPage, '#dispoantwort', async () => {
  await onPage.fill('#dispo [name=rufname]', rufname);
  await onPage.click('#dispo button[type=submit]');
});

const row = (rufname) => `#emliste tr[data-rufname="${rufname}"]`;

// Adds a section through the form of the incident view shown on the page.
const addSection = (onPage, bezeichnung) => answerAfter(onPage, '#abschnittantwort', async () => {
  await onPage.fill('#abschnittbox form.zeile [name=bezeichnung]', bezeichnung);
  await onPage.click('#abschnittbox form.zeile button');
});

// The answer stands beside the buttons of the resource, in its row.
async function setStatus(rufname, status) {
  const answer = await answerAfter(page, `${row(rufname)} .statusantwort`,
    () => page.click(`${row(rufname)} button[data-status="${status}"]`));
  assert.equal(answer, `Status ${status} gesetzt.`);
}

test('an incident runs from its creation to its closing', { timeout: 180000 }, async () => {
  const nummer = await createIncident('H1', 'Bahnhofstraße', '7');
  assert.match(nummer, /^\d+$/);
  // The view has its own address, so reloading it does not post the form again.
  assert.ok(page.url().endsWith(`/service.html?showsite=einsatz&einsatznummer=${nummer}`), page.url());
  assert.equal(await page.textContent('#einsatz h1'), `Einsatz ${nummer}: H1 Kleine technische Hilfe`);
  const ort = await page.textContent('#einsatzdaten dd');
  assert.match(ort, /Bahnhofstraße 7\s*Musterstadt Mitte/, 'the street fills town and district');
  // The geocoding service placed the address; the view shows decimal commas.
  const comma = (text) => text.replace('.', ',');
  assert.equal(await page.textContent('#koordinaten'),
    `X ${comma(geocodedPlace.lon)} / Y ${comma(geocodedPlace.lat)}`);
  await waitForText(page, '#einsatzstatus', 'Erfasst');

  assert.equal(await dispatch(elw), 'Einsatzmittel zugeteilt.');
  assert.equal(await dispatch(hlf), 'Einsatzmittel zugeteilt.');
  assert.equal(await dispatch(hlf), `Das Einsatzmittel <${hlf}> ist bereits einem Einsatz zugeteilt!`);
  assert.equal(await dispatch(inWorkshop), `Das Einsatzmittel <${inWorkshop}> ist nicht einsatzklar!`);
  await page.waitForSelector(row(hlf));
  assert.equal(await page.locator('#emliste tbody tr').count(), 2);

  const refusal = await answerAfter(page, '#schliessenantwort', () => page.click('#schliessen button'));
  assert.equal(refusal, 'In diesem Einsatz sind noch Fahrzeuge aktiv!');

  // The resources overview shows the assignment with a link to the incident.
  const overview = await running.browser.context.newPage();
  await overview.goto(`${running.service.url}/service.html?showsite=einsatzmittel`);
  assert.equal(await overview.textContent(`#einsatzmittelliste tr[data-rufname="${elw}"] a`), nummer);
  await overview.close();

  // Status order 3, 4, 7, 8, 1, 2: the incident is alerted with the first
  // report and ends by itself when the last resource is back at its station.
  for (const [rufname, others] of [[elw, 1], [hlf, 0]]) {
    for (const status of ['3', '4', '7', '8', '1']) {
      await setStatus(rufname, status);
      await waitForText(page, `${row(rufname)} .emstatus b`, status);
    }
    await waitForText(page, '#einsatzstatus', 'Alarmiert');
    // With the last status the resource leaves the list, its answer with it.
    await page.click(`${row(rufname)} button[data-status="2"]`);
    await page.waitForFunction((sel) => document.querySelector(sel) === null, row(rufname));
    assert.equal(await page.locator('#emliste tbody tr').count(), others);
  }
  await waitForText(page, '#einsatzstatus', 'Beendet');

  await Promise.all([page.waitForNavigation(), page.click('#schliessen button')]);
  assert.equal(await page.title(), 'Einsätze | ZIRArivada');
  assert.equal(await page.textContent('#geschlossenmeldung'), `Einsatz ${nummer} wurde geschlossen. Einsatz ansehen`);
  assert.equal(await page.locator(`#einsatzliste tr[data-einsatznummer="${nummer}"]`).count(), 0);
  await page.goto(`${running.service.url}/service.html?showsite=einsaetzegeschlossen`);
  assert.equal(await page.locator(`#einsatzliste tr[data-einsatznummer="${nummer}"]`).count(), 1);
});

test('an unknown call sign is created through the dialog and assigned', { timeout: 120000 }, async () => {
  const nummer = await createIncident('F1', 'Klinikweg', '5');
  const fremd = 'Florian Nachbarstadt 3/44-1';
  await page.fill('#dispo [name=rufname]', fremd);
  await page.click('#dispo button[type=submit]');
  const dialog = await page.waitForSelector('#dialog [data-dialog]');
  assert.match(await dialog.textContent(), new RegExp(`Einsatzmittel ${fremd} ist nicht angelegt.*Einsatz ${nummer}`));
  assert.equal(await page.locator(row(fremd)).count(), 0, 'nothing is assigned before the answer');

  const answer = await answerAfter(page, '#dispoantwort', () => page.click('#dialog button[type=submit]'));
  assert.equal(answer, 'Fremdfahrzeug angelegt und zugeteilt.');
  await page.waitForSelector(row(fremd));
  assert.equal(await page.locator('#dialog [data-dialog]').count(), 0);
});

test('the incident view keeps sections, log entries and feedback', { timeout: 120000 }, async () => {
  const nummer = await createIncident('F2', 'Hauptstraße', '1');

  assert.equal(await addSection(page, 'Abschnitt "Nord"'), 'Abschnitt angelegt.');
  await page.waitForSelector('#abschnitte details.abschnitt');
  assert.match(await page.textContent('#abschnitte summary'), /^1\. Abschnitt "Nord"/);

  assert.equal(await answerAfter(page, '#verlaufantwort', async () => {
    await page.fill('#verlaufformular [name=an]', 'ELW');
    await page.fill('#verlaufformular [name=eintrag]', 'Wasserversorgung\naufgebaut');
    await page.click('#verlaufformular button[type=submit]');
  }), 'Eintrag gespeichert.');
  // Besides this entry the log holds the one for the new section.
  await page.waitForFunction(() => document.querySelectorAll('#verlaufliste tbody tr').length === 2);
  assert.equal(await page.textContent('#verlaufliste tbody tr:first-child td:last-child'), 'Wasserversorgung aufgebaut');

  assert.equal(await answerAfter(page, '#rmantwort', async () => {
    await page.fill('#rueckmeldung [name=fieldMELDENDER]', 'Angriffstrupp');
    await page.fill('#rueckmeldung [name=fieldMELDUNG]', 'Feuer aus');
    await page.click('#rueckmeldung button[type=submit]');
  }), 'Rückmeldung gespeichert.');
  await page.waitForSelector('#rmliste li');
  assert.match(await page.textContent('#rmliste'), /Angriffstrupp über Funk · disponent\s*Feuer aus/);

  assert.equal(await answerAfter(page, '#leitungantwort', async () => {
    await page.fill('#leitung [name=el_name]', "O'Brien");
    await page.click('#leitung button[type=submit]');
  }), 'Einsatzleitung gespeichert.');
  await page.reload();
  assert.equal(await page.inputValue('#leitung [name=el_name]'), "O'Brien");
  assert.ok(page.url().endsWith(`einsatznummer=${nummer}`));

  assert.doesNotMatch(running.service.log(), /Fehler bei SQL/);
});

test('the incident report is started, saved and finished', { timeout: 120000 }, async () => {
  const nummer = await createIncident('H2 Y', 'Lindenallee', '20');
  await Promise.all([page.waitForNavigation(), page.click('#berichtlink')]);
  await submitForPage(page, '#berichtneu button');
  assert.equal(await page.title(), 'Einsatzbericht bearbeiten | ZIRArivada');

  await page.fill('[name=fieldEINSATZLEITER]', 'Weber');
  await page.fill('[name=fieldTAETIGKEITEN]', 'Person befreit\nFahrzeug gesichert');
  await submitForPage(page, '#berichtformular button[value=offen]');
  assert.equal(await page.textContent('#berichtstatus'), 'offen');
  // Line breaks travel as the service's marker and come back as line breaks.
  assert.equal(await page.textContent('#bericht dd:nth-of-type(3)'), 'Person befreit\nFahrzeug gesichert');

  // The answer page takes its own address, so reloading shows the report.
  assert.ok(page.url().endsWith(`/service.html?showsite=ebmain&einsatznummer=${nummer}`), page.url());

  await Promise.all([page.waitForNavigation(), page.click('#berichtbearbeiten')]);
  assert.equal(await page.inputValue('[name=fieldTAETIGKEITEN]'), 'Person befreit\nFahrzeug gesichert');
  const stale = await running.browser.context.newPage();
  await stale.goto(page.url());
  await submitForPage(page, '#berichtabschliessen');
  assert.match(await page.textContent('#abschlussmeldung'), new RegExp(`Einsatz ${nummer} ist abgeschlossen \\(Status "abgeschlossen"\\)`));

  // An edit form left open says so beside the form and keeps what was typed.
  await stale.fill('[name=fieldBEMERKUNGEN]', 'Nachtrag: Ölspur abgestreut');
  assert.equal(await answerAfter(stale, '#berichtantwort', () => stale.click('#berichtformular button[value=offen]')),
    'Der Einsatzbericht ist abgeschlossen!');
  assert.equal(await stale.inputValue('[name=fieldBEMERKUNGEN]'), 'Nachtrag: Ölspur abgestreut');
  await stale.close();

  await page.goto(`${running.service.url}/service.html?showsite=ebmain&einsatznummer=${nummer}`);
  assert.equal(await page.textContent('#berichtstatus'), 'abgeschlossen');
  assert.ok(!(await page.isVisible('#berichtbearbeiten')), 'a finished report offers no editing');
});

test('storm incidents are triaged from their list', { timeout: 120000 }, async () => {
  // Storm incidents come from the desktop system; here one is made through
  // the incident action with its status as a form field.
  const made = await page.evaluate(async () => {
    const reply = await fetch('/service.html', {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: 'action=createeinsatz&einsatznummer=&target=gespeichert&fieldSTICHWORT=H%20Wasser&fieldSTATUS=Unwetter&fieldSTRASSE=Am%20Anger',
    });
    return reply.text();
  });
  assert.equal(made.trim(), 'ok');

  await page.goto(`${running.service.url}/service.html?showsite=unwetterliste`);
  await Promise.all([page.waitForNavigation(), page.click('#unwetterliste a.button')]);
  await page.selectOption('[name=fieldUWPRIO]', '1');
  await page.fill('[name=fieldUWDAUER]', '2 Stunden');
  await page.check('[name=technik2]');
  await page.check('[name=technik3]');
  await page.fill('[name=fieldUWKOMMENTAR]', "Keller 30 cm unter Wasser, Nachbar's Baum");
  await submitForPage(page, '#sichtung button[type=submit]');

  assert.equal(await page.title(), 'Unwettereinsätze | ZIRArivada');
  const cells = await page.$$eval('#unwetterliste tbody tr:first-child td', (tds) => tds.map((td) => td.textContent));
  assert.equal(cells[1], 'Hoch');
  assert.match(cells[3], /Keller 30 cm unter Wasser, Nachbar's Baum/);
  assert.match(cells[4], /^2 StundenTechnik 12 · /);
  assert.doesNotMatch(running.service.log(), /Fehler bei SQL/);
});

test('a save the database refuses keeps the typed incident and says why', { timeout: 120000 }, async () => {
  await page.goto(`${running.service.url}/service.html?showsite=einsatzneu`);
  const typed = {
    fieldSTICHWORT: 'F1',
    fieldMELDUNG: 'Rauch aus dem Dachstuhl\nzweiter Stock',
    fieldMELDENDER: 'Frau <Weber> & "Sohn"',
    fieldSTRASSE: 'Hauptstraße',
    // Longer than its column, which the database refuses (the form's own
    // limit taken away): as a character the column could not hold did.
    fieldHAUSNUMMER: '12 Hinterhaus, dritter Aufgang links',
  };
  await page.selectOption('[name=fieldSTICHWORT]', typed.fieldSTICHWORT);
  await page.$eval('[name=fieldHAUSNUMMER]', (e) => e.removeAttribute('maxlength'));
  for (const name of ['fieldMELDUNG', 'fieldMELDENDER', 'fieldSTRASSE', 'fieldHAUSNUMMER'])
    await page.fill(`[name=${name}]`, typed[name]);
  const address = page.url();

  const answer = await answerAfter(page, '#einsatzantwort', () => page.click('#einsatzformular button[type=submit]'));
  assert.equal(answer, 'Fehler\nDer Einsatz konnte wegen einer fehlerhaften Dateneingabe nicht erstellt werden.');
  assert.equal(page.url(), address);
  for (const [name, value] of Object.entries(typed))
    assert.equal(await page.inputValue(`[name=${name}]`), value, name);
  assert.equal(await page.inputValue('[name=fieldORT]'), 'Musterstadt', 'the street filled the town');

  // Corrected, the same form opens the incident.
  await page.fill('[name=fieldHAUSNUMMER]', '12');
  await submitForPage(page, '#einsatzformular button[type=submit]');
  assert.match(await page.textContent('#einsatz h1'), /^Einsatz \d+: F1 Kleinbrand$/);
  assert.match(await page.textContent('#einsatzdaten dd'), /Hauptstraße 12/);
});

test('a closed incident shows no forms, and a page left open says why its actions fail', { timeout: 120000 }, async () => {
  const nummer = await createIncident('F1', 'Am Anger', '3');
  assert.equal(await addSection(page, 'Nord'), 'Abschnitt angelegt.');
  assert.equal(await answerAfter(page, '#leitungantwort', async () => {
    await page.fill('#leitung [name=el_name]', 'Weber');
    await page.click('#leitung button[type=submit]');
  }), 'Einsatzleitung gespeichert.');
  const stale = await running.browser.context.newPage();
  stale.on('dialog', (dialog) => dialog.accept());
  await stale.goto(page.url());

  await Promise.all([page.waitForNavigation(), page.click('#schliessen button')]);
  assert.equal(await page.textContent('#geschlossenmeldung'), `Einsatz ${nummer} wurde geschlossen. Einsatz ansehen`);
  await Promise.all([page.waitForNavigation(), page.click('#geschlossenmeldung a')]);

  // Read-only: the note, the incident's data and lists, nothing to send.
  assert.match(await page.textContent('#geschlossenhinweis'),
    /^ Dieser Einsatz ist geschlossen \(\d\d\.\d\d\.\d{4} [\d:]+, disponent\)\. Er wird nur noch angezeigt/);
  await page.waitForSelector('#abschnitte details.abschnitt');
  await page.waitForFunction(() => document.querySelectorAll('#verlaufliste tbody tr').length === 1);
  assert.deepEqual(await page.$$eval('#einsatz h2', (hs) => hs.map((h) => h.textContent)),
    ['Einsatzdaten', 'Einsatzmittel', 'Abschnitte', 'Einsatzleitung', 'Einsatztagebuch', 'Rückmeldungen und Maßnahmen']);
  // Only printing is left.
  assert.equal(await page.locator('#einsatz form, #einsatz button:not(.drucken), #einsatz textarea, #bearbeiten').count(), 0);
  assert.ok(await page.isVisible('#einsatz button.drucken'));
  assert.equal(await page.textContent('#leitungdaten dd'), 'Weber');
  await page.goto(`${running.service.url}/service.html?showsite=elweinsatz&einsatznummer=${nummer}`);
  assert.ok(await page.isVisible('#geschlossenhinweis'));
  assert.equal(await page.locator('#einsatz form').count(), 0);

  // The page opened before the closing still offers its forms; the service
  // refuses them, and the page says what did not happen and why.
  assert.equal(await addSection(stale, 'Süd'), 'Der Abschnitt wurde nicht angelegt – ist der Einsatz geschlossen?');
  assert.equal(await dispatch(elw, stale), 'Das Einsatzmittel wurde nicht zugeteilt – ist der Einsatz geschlossen?');
  assert.equal(await answerAfter(stale, '#schliessenantwort', () => stale.click('#schliessen button')),
    'Einsatz ist bereits geschlossen!');
  assert.equal(await stale.inputValue('#abschnittbox form.zeile [name=bezeichnung]'), 'Süd', 'the typed name stays');
  await stale.close();
});

test('the closed list is searched on a phone and keeps what was typed', { timeout: 120000 }, async () => {
  const client = await loggedInClient(running.service.url, 'disponent', adminPassword, 'Disponent');
  let nummer;
  try {
    nummer = await openIncident(client, { fieldSTICHWORT: 'F2', fieldSTRASSE: 'Lindenweg', fieldHAUSNUMMER: '3' });
    await client.post({ action: 'closeeinsatz', einsatznummer: nummer });
  } finally {
    await client.close();
  }
  const phone = await loggedInSession(running.browser, running.service, 'disponent', adminPassword, 'Disponent');
  try {
    const { page: small } = phone;
    await small.setViewportSize({ width: 390, height: 844 });
    await small.goto(`${running.service.url}/service.html?showsite=einsaetzegeschlossen`);
    const search = async (text) => {
      await small.fill('#suche', text);
      await Promise.all([small.waitForNavigation(), small.click('#suchform button[type=submit]')]);
    };

    await search(nummer);
    assert.deepEqual(await small.$$eval('#einsatzliste tbody tr', (rows) => rows.map((r) => r.dataset.einsatznummer)),
      [nummer]);
    assert.equal(await small.inputValue('#suche'), nummer);
    await search('lindenWEG');
    assert.equal(await small.locator(`#einsatzliste tr[data-einsatznummer="${nummer}"]`).count(), 1);

    const none = "Lindenweg 3 100% _'";
    await search(none);
    assert.equal(await small.locator('#einsatzliste tbody tr').count(), 0);
    assert.equal(await small.textContent('#keinetreffer'), 'Kein geschlossener Einsatz passt zu dieser Suche.');
    assert.equal(await small.inputValue('#suche'), none);
    // Nothing wider than the phone.
    assert.ok(await small.evaluate(() => document.scrollingElement.scrollWidth <= 390));
  } finally {
    await phone.close();
  }
});

// The page carries no list of every free resource: the suggestions come as
// the dispatcher types, those that contain the text, in any case; a text
// with quotes is only a text.
test('free resources are suggested as the call sign is typed', { timeout: 120000 }, async () => {
  await createIncident('H1', 'Gartenweg', '2');
  const options = () => page.$$eval('#freiem option', (all) => all.map((o) => o.value));
  await page.waitForFunction(() => document.querySelectorAll('#freiem option').length > 0);
  const first = await options();
  assert.ok(first.length <= 50, 'the first free ones, no more, come with the page');
  const free = first[first.length - 1];

  // Types the text and waits until the list shows what came for it (shown,
  // run in the page with the text): the answer may arrive any time later.
  const suggested = async (text, shown) => {
    await page.fill('#dispo [name=rufname]', text);
    await page.waitForFunction(shown, text);
    return options();
  };
  const part = free.slice(-6).toUpperCase();
  let found = await suggested(part, (text) => {
    const values = Array.from(document.querySelectorAll('#freiem option'), (o) => o.value.toUpperCase());
    return values.length > 0 && values.every((value) => value.includes(text));
  });
  assert.ok(found.length > 0 && found.every((rufname) => rufname.toUpperCase().includes(part)), found);
  assert.ok(found.includes(free), found);
  found = await suggested("' OR ''='", () => document.querySelectorAll('#freiem option').length === 0);
  assert.deepEqual(found, []);
});
