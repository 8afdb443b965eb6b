import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { openApp } from './harness.mjs';

let app;
before(async () => {
  app = await openApp();
});
after(async () => {
  await app?.close();
});

test('the built page loads into #quorix_app without script errors', async () => {
  const page = await app.newPage('/');
  await page.waitForSelector('#quorix_app');
  assert.match(await page.title(), /ZEMO/);
  assert.deepEqual(app.errors, []);
});

test('a missing asset is a 404, a route falls back to the page', async () => {
  const missing = await fetch(`${app.url}/assets/missing.js`);
  assert.equal(missing.status, 404);
  const route = await fetch(`${app.url}/settings`);
  assert.equal(route.status, 200);
  assert.match(await route.text(), /quorix_app/);
});
