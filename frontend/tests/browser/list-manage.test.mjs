// Managing tokens on platform "web": rename, pin (pinned first), delete to the trash, search, and names with
// markup drawn as text on the cards and in the toasts.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { openApp } from './harness.mjs';
import { addToken, cardNamed, createVault, unlock } from './list-support.mjs';

const MARKUP_NAME = '<img src=x onerror="window.injected=1"><b>Bank</b>';
let app;
let page;

before(async () => {
  app = await openApp();
  page = await app.context.newPage();
  page.on('pageerror', (error) => app.errors.push(error));
  await page.clock.install({ time: Date.UTC(2025, 0, 1, 12, 0, 5) });
  await page.goto(app.url + '/');
  await createVault(page);
  await addToken(page, 'Alpha', 'JBSWY3DPEHPK3PXP');
  await addToken(page, 'Beta', 'GEZDGNBVGY3TQOJQ');
  await addToken(page, MARKUP_NAME, 'MFRGGZDFMZTWQ2LK');
});

after(() => app?.close());

const names = () => page.getByTestId('token-name').allInnerTexts();

async function openEdit(name) {
  await cardNamed(page, name).locator('..').getByTestId('token-edit').click();
  await page.getByTestId('edit-view').waitFor();
}

test('names with markup show literally and run nothing', async () => {
  assert.ok((await names()).includes(MARKUP_NAME));
  assert.equal(await page.getByTestId('token-grid').locator('img, b').count(), 0);
  assert.equal(await page.evaluate(() => window.injected), undefined);
});

test('search filters by name, ignoring case', async () => {
  await page.locator('#search\\.searchTerm').fill('ALP');
  await page.waitForFunction(() => document.querySelectorAll('[data-token-id]').length === 1);
  assert.deepEqual(await names(), ['Alpha']);
  await page.locator('#search\\.searchTerm').fill('nothing like it');
  await page.waitForFunction(() => document.querySelectorAll('[data-token-id]').length === 0);
  assert.equal(await page.getByTestId('empty-list').count(), 0);
  await page.locator('#search\\.searchTerm').fill('');
  await page.waitForFunction(() => document.querySelectorAll('[data-token-id]').length === 3);
});

test('rename keeps the code and shows the new name', async () => {
  await openEdit('Beta');
  await page.locator('#key\\.name').fill('Zulu');
  await page.locator('#edit\\.save').click();
  await page.getByTestId('token-grid').waitFor();
  assert.ok((await names()).includes('Zulu'));
  assert.ok(!(await names()).includes('Beta'));
});

/**
 * From now on, every grid put into the page (a second one means the list was laid out and rebuilt) and, per batch
 * of changes, the list and grid elements it put in.
 */
function watchGrids() {
  return page.evaluate(() => {
    window.gridsDrawn = [];
    window.listBatches = [];
    new MutationObserver((changes) => {
      // An element put in with its parent shows in the parent's record and in its own.
      const added = [
        ...new Set(
          changes
            .flatMap((change) => [...change.addedNodes])
            .flatMap((node) => (node.querySelectorAll ? [node, ...node.querySelectorAll('*')] : [])),
        ),
      ];
      window.gridsDrawn.push(...added.filter((el) => el.dataset?.testid === 'token-grid'));
      const listParts = added
        .map((el) => el.dataset?.testid)
        .filter((id) => id === 'token-list' || id === 'token-grid');
      if (listParts.length > 0) {
        window.listBatches.push(listParts);
      }
    }).observe(document.body, { childList: true, subtree: true });
  });
}

/** One grid, still in the page, that came in one batch with its list. */
async function assertDrawnOnceWithTheList() {
  await page.getByTestId('token-grid').waitFor();
  await page.waitForTimeout(500);
  const drawn = await page.evaluate(() => window.gridsDrawn.map((grid) => grid.isConnected));
  assert.deepEqual(drawn, [true]);
  assert.deepEqual(await page.evaluate(() => window.listBatches), [['token-list', 'token-grid']]);
  assert.equal(await page.locator('[data-token-id]').count(), 3);
}

test('back from the edit view the grid is drawn once, at its final size, together with the list', async () => {
  await openEdit('Alpha');
  // The list comes back at the size it had, without waiting for a layout to report it.
  await watchGrids();
  await page.locator('#edit\\.back').focus();
  await page.keyboard.press('Enter');
  await assertDrawnOnceWithTheList();
});

test('after an unlock the grid is drawn once, at its final size, together with the list', async () => {
  await page.reload();
  await page.locator('#passwordInput').waitFor();
  // No size from an earlier visit: the list reads its settled size with the bars already drawn.
  await watchGrids();
  await unlock(page);
  await assertDrawnOnceWithTheList();
});

test('a pinned token comes first, and its toast names it as text', async () => {
  await openEdit(MARKUP_NAME);
  await page.getByTestId('edit-pin').click();
  await page.getByText(`Code ${MARKUP_NAME} added to favorites`).waitFor();
  await page.locator('#edit\\.back').click();
  await page.getByTestId('token-grid').waitFor();
  assert.equal((await names())[0], MARKUP_NAME);
  assert.equal(await cardNamed(page, MARKUP_NAME).locator('..').getByTestId('token-pinned').count(), 1);
  // The badge unpins; the name order takes over again.
  await cardNamed(page, MARKUP_NAME).locator('..').getByTestId('token-pinned').click();
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="token-pinned"]').length === 0);
  assert.deepEqual(
    await names(),
    [MARKUP_NAME, 'Alpha', 'Zulu'].sort(
      new Intl.Collator('en', { numeric: true, ignorePunctuation: true }).compare,
    ),
  );
});

test('delete moves the token to the trash with a warning naming it', async () => {
  await openEdit('Alpha');
  await page.getByTestId('edit-delete').click();
  await page.getByTestId('token-grid').waitFor();
  await page.getByText('Moved code Alpha to trash.').waitFor();
  assert.ok(!(await names()).includes('Alpha'));
  assert.deepEqual(app.errors, []);
});
