// Searching the list on platform "web" as a user does, by typing into the search field: case is ignored and accents
// are not, the results keep the list's order with the pinned first, clearing gives the whole list back from its
// start, the focus stays in the field however fast the keys come, and a card handed another record shows that
// record's name, code and brand.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { makeVaultsFor, STORAGE_PREFIX } from '../../bench/support.mjs';
import { openApp } from './harness.mjs';
import { cardNamed, codeText, numberedTokens, referenceCode, unlock } from './list-support.mjs';

// More cards than a screen holds, so that a search hands drawn cards other records and the grid can scroll.
const NAMED = [
  { name: 'Café Été', key: 'MFRGGZDFMZTWQ2LKMFRGGZDF' },
  { name: 'CAFÉ Noir', key: 'MFRGGZDFMZTWQ2LKMFRGGZDG' },
  { name: 'cafe plain', key: 'MFRGGZDFMZTWQ2LKMFRGGZDH' },
  { name: 'École Ouest', key: 'MFRGGZDFMZTWQ2LKMFRGGZDI' },
  { name: 'GitHub', key: 'MFRGGZDFMZTWQ2LKMFRGGZDJ' },
  { name: 'GitLab', key: 'MFRGGZDFMZTWQ2LKMFRGGZDK' },
  { name: 'Gitea', key: 'MFRGGZDFMZTWQ2LKMFRGGZDL', pinned: true },
];
const TOKENS = [...NAMED, ...numberedTokens(80)];

let app;
let page;

before(async () => {
  const vaults = await makeVaultsFor({ search: { tokens: TOKENS } });
  app = await openApp();
  page = await app.context.newPage();
  page.on('pageerror', (error) => app.errors.push(error));
  await page.goto(`${app.url}/storage-origin.txt`);
  await page.evaluate(
    ({ entries, prefix }) => {
      localStorage.clear();
      for (const [key, text] of Object.entries(entries)) {
        localStorage.setItem(prefix + key, text);
      }
    },
    { entries: vaults.search.entries, prefix: STORAGE_PREFIX },
  );
  await page.goto(`${app.url}/`);
  await unlock(page);
  await grid().locator('[data-token-id]').first().waitFor();
});

after(async () => {
  assert.deepEqual(app?.errors ?? [], []);
  await app?.close();
});

const grid = () => page.getByTestId('token-grid');
const field = () => page.getByRole('textbox', { name: 'Search codes names' });
const drawnNames = () => grid().getByTestId('token-name').allInnerTexts();
const focusedId = () => page.evaluate(() => document.activeElement?.id);

/** Until the drawn cards are exactly these names, in this order. */
async function untilDrawn(names) {
  await page.waitForFunction(
    (wanted) =>
      JSON.stringify(
        [...document.querySelectorAll('[data-testid="token-grid"] [data-testid="token-name"]')].map((name) =>
          name.textContent.trim(),
        ),
      ) === JSON.stringify(wanted),
    names,
    { timeout: 20_000 },
  );
}

/** Empties the field with the keyboard, as a user does. */
async function clearByKeys() {
  await field().focus();
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Backspace');
}

/** The brand drawing a card shows, once it is there. */
async function brandOf(name) {
  const brand = cardNamed(page, name).getByRole('img', { name });
  await brand.locator('svg').waitFor({ timeout: 20_000 });
  return brand.innerHTML();
}

test('a search ignores case, not accents, and keeps the pinned first', async () => {
  for (const [typed, expected] of [
    ['café', ['Café Été', 'CAFÉ Noir']],
    ['CAFE', ['cafe plain']],
    ['É', ['Café Été', 'CAFÉ Noir', 'École Ouest']],
    ['école', ['École Ouest']],
    ['GIT', ['Gitea', 'GitHub', 'GitLab']],
  ]) {
    await clearByKeys();
    await page.keyboard.type(typed);
    await untilDrawn(expected);
    assert.equal(await field().inputValue(), typed);
    assert.equal(await grid().getByTestId('token-pinned').count(), expected.includes('Gitea') ? 1 : 0);
  }
  // Nothing matching: an empty grid, not the empty vault's message.
  await page.keyboard.type('zz');
  await untilDrawn([]);
  assert.equal(await page.getByTestId('empty-list').count(), 0);
  await clearByKeys();
});

test('keys typed fast all reach the field, which keeps the focus while the cards change under it', async () => {
  await clearByKeys();
  await page.keyboard.type('card 007');
  await untilDrawn(Array.from({ length: 10 }, (_, index) => `Card 00${70 + index}`));
  assert.equal(await field().inputValue(), 'card 007');
  assert.equal(await focusedId(), 'search.searchTerm');
  // Each card shows its own record's code, whatever card showed another record before.
  const last = TOKENS.find((token) => token.name === 'Card 0079');
  const shown = await codeText(cardNamed(page, 'Card 0079'));
  assert.ok(
    [referenceCode(last.key, Date.now() - 30_000), referenceCode(last.key, Date.now())].includes(shown),
  );
  for (let count = 0; count < 'card 007'.length; count += 1) {
    await page.keyboard.press('Backspace');
  }
  assert.equal(await field().inputValue(), '');
  assert.equal(await focusedId(), 'search.searchTerm');
  const names = await drawnNames();
  assert.deepEqual(names.slice(0, 5), ['Gitea', 'Café Été', 'CAFÉ Noir', 'cafe plain', 'Card 0001']);
});

test('a card handed another record by the search shows that record’s brand', async () => {
  await clearByKeys();
  await page.keyboard.type('git');
  await untilDrawn(['Gitea', 'GitHub', 'GitLab']);
  const gitLab = await brandOf('GitLab');
  assert.notEqual(await brandOf('Gitea'), gitLab);
  // GitLab moves to the first card, which showed Gitea.
  await page.keyboard.type('l');
  await untilDrawn(['GitLab']);
  assert.equal(await brandOf('GitLab'), gitLab);
  await clearByKeys();
});

/** Turns the wheel over the grid until it has left its start by more than a card. */
async function scrollAway() {
  const box = await grid().boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.wheel(0, 600);
  await page.waitForFunction(
    () => Math.abs(document.querySelector('[data-testid="token-grid"]').scrollLeft) > 300,
    null,
    { timeout: 20_000 },
  );
}

/** The grid stands at its start, with this card wholly on screen. */
async function atStartShowing(name) {
  await page.waitForFunction(
    () => document.querySelector('[data-testid="token-grid"]').scrollLeft === 0,
    null,
    {
      timeout: 20_000,
    },
  );
  const box = await grid().boundingBox();
  const card = await cardNamed(page, name).boundingBox();
  assert.ok(
    card && card.x >= box.x && card.x + card.width <= box.x + box.width,
    JSON.stringify({ card, box }),
  );
}

test('a search and its clearing, by key or by the clear button, start the grid from its beginning', async () => {
  for (const clear of [() => clearByKeys(), () => page.getByRole('button', { name: 'Clear text' }).click()]) {
    await clearByKeys();
    await scrollAway();
    // Still more cards than a screen holds: nothing but the search brings the grid back.
    await field().focus();
    await page.keyboard.type('card');
    await atStartShowing('Card 0001');
    assert.deepEqual((await drawnNames()).slice(0, 2), ['Card 0001', 'Card 0002']);
    await scrollAway();
    await clear();
    assert.equal(await field().inputValue(), '');
    assert.equal(await focusedId(), 'search.searchTerm');
    await atStartShowing('Gitea');
  }
});

test('a letter typed on a card that Tab scrolled to searches from the grid’s start, and Tab reaches the first result', async () => {
  await clearByKeys();
  // Tab along the cards until the grid has moved.
  for (let press = 0; press < 200; press += 1) {
    await page.keyboard.press('Tab');
    if (await grid().evaluate((element) => Math.abs(element.scrollLeft) > 300)) {
      break;
    }
  }
  assert.ok(await grid().evaluate((element) => Math.abs(element.scrollLeft) > 300), 'Tab scrolled the grid');
  await page.keyboard.type('card');
  assert.equal(await field().inputValue(), 'card');
  assert.equal(await focusedId(), 'search.searchTerm');
  await atStartShowing('Card 0001');
  // From the field, Tab goes on to the first card found.
  for (let press = 0; press < 10; press += 1) {
    await page.keyboard.press('Tab');
    const name = await page.evaluate(
      () =>
        document.activeElement?.closest('[data-token-id]')?.querySelector('[data-testid="token-name"]')
          ?.textContent,
    );
    if (name) {
      assert.equal(name.trim(), 'Card 0001');
      return;
    }
  }
  assert.fail('Tab never reached the cards found');
});
