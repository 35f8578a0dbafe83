'use strict';
// A new installation without demo data: no functions exist yet, and the
// administrator must still be able to log in through the web interface.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { adminPassword, serviceAndBrowser } = require('./harness');
const { login } = require('./pageactions');

const running = serviceAndBrowser({ demo: false });

test('without functions the login offers one to start with', { timeout: 60000 }, async () => {
  const page = await running.browser.context.newPage();
  await page.goto(`${running.service.url}/`);
  const choices = await page.$$eval('#funktion option', (options) => options.map((o) => o.value));
  assert.deepEqual(choices, ['', 'Administration']);
  assert.equal(await page.locator('#demohinweis').count(), 0, 'no demo accounts without --demo');

  await login(page, 'admin', adminPassword, 'Administration');
  assert.equal(await page.textContent('h1'), 'Willkommen, admin');
  assert.equal(await page.locator('.kopf-menue >> text=Kennwort').count(), 1);
});
