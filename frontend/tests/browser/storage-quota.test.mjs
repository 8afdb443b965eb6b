// Platform "web" keeps the vault in the page's web storage, which has a quota. A save the storage refuses is
// reported as failed, never as saved, and the vault keeps what it held.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { PASSWORD, cardNamed, openVaultWith } from './list-support.mjs';

let app;
let page;

before(async () => {
  ({ app, page } = await openVaultWith([['Alpha', 'JBSWY3DPEHPK3PXP']]));
  await page.getByText('Code successfully added.').waitFor({ state: 'detached' });
});

after(() => app?.close());

/** Fills the origin's web storage until not even a few characters more fit. */
const fillWebStorage = () =>
  page.evaluate(() => {
    let chunk = 'x'.repeat(1 << 20);
    for (let index = 0; chunk.length >= 8; index += 1) {
      try {
        localStorage.setItem(`filler-${index}`, chunk);
      } catch {
        chunk = chunk.slice(0, chunk.length / 2);
      }
    }
  });

test('an add the full web storage refuses shows the failure, keeps the typed fields and stores nothing', async () => {
  await fillWebStorage();
  await page.locator('#bottomBar\\.add').click();
  await page.locator('#key\\.key').click();
  await page.keyboard.type('GEZDGNBVGY3TQOJQ');
  await page.keyboard.press('Enter');
  await page.locator('#key\\.name').click();
  await page.keyboard.type('Beta');
  await page.locator('#key\\.save').click();
  await page.getByText('Cannot save this key!').waitFor();
  assert.equal(await page.getByText('Code successfully added.').count(), 0);
  // Still on the add view with what was typed, for another try.
  assert.equal(await page.locator('#key\\.name').inputValue(), 'Beta');

  // Room again, and a reload: the vault holds what it held before the refused save.
  await page.evaluate(() => {
    for (const name of Object.keys(localStorage).filter((key) => key.startsWith('filler-'))) {
      localStorage.removeItem(name);
    }
  });
  await page.reload();
  await page.locator('#passwordInput').click();
  await page.keyboard.type(PASSWORD);
  await page.keyboard.press('Enter');
  await page.getByTestId('token-grid').waitFor();
  assert.equal(await cardNamed(page, 'Alpha').count(), 1);
  assert.equal(await cardNamed(page, 'Beta').count(), 0);
  assert.deepEqual(app.errors, []);
});
