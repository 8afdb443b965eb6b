// What the user sees and clicks on platform "web", tried with the keyboard and the mouse: the page's language and
// direction, revealed passwords, long names and hints, card layout in every phase, and toasts over the bottom bar.
// Boxes are compared as the browser lays them out; nothing may lie over a control or a label.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { openApp } from './harness.mjs';
import { cardNamed, referenceCode, untilStill } from './list-support.mjs';

const PASSWORD = 'correct horse battery';
const LONG_HINT = 'mygrandmothersfavouritedogwasnamedbartholomewthegreat';
const KEY = 'JBSWY3DPEHPK3PXP';
const SPACED_NAME = 'Three line name that is long enough to wrap over x';
const UNBROKEN_NAME = 'Averyveryverylongunbrokennamewithoutanyspaces12345';
const START = Date.UTC(2025, 0, 1, 12, 0, 5);
let app;
let page;

before(async () => {
  app = await openApp();
  await app.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app.url });
  page = await app.context.newPage();
  page.on('pageerror', (error) => app.errors.push(error));
  await page.clock.install({ time: START });
  await page.goto(app.url + '/');
  await page.locator('#passwordInput').waitFor();
});

after(() => app?.close());

const box = (locator) => locator.boundingBox();
const overlaps = (a, b) =>
  a.x < b.x + b.width - 0.5 &&
  b.x < a.x + a.width - 0.5 &&
  a.y < b.y + b.height - 0.5 &&
  b.y < a.y + a.height - 0.5;
const inside = (inner, outer) =>
  inner.x >= outer.x - 0.5 &&
  inner.y >= outer.y - 0.5 &&
  inner.x + inner.width <= outer.x + outer.width + 0.5 &&
  inner.y + inner.height <= outer.y + outer.height + 0.5;

/** Types into a field as a user does: focus it, then one key at a time. */
async function typeInto(selector, text) {
  await page.locator(selector).focus();
  await page.keyboard.type(text);
}

/** Every visible label and control of the prompt card except those of the given field. */
async function boxesAroundField(fieldId) {
  return page.evaluate((id) => {
    // The field's own row: its box (input, clear button, revealed text) and its reveal and suggest buttons.
    const own = document.getElementById(id).parentElement.parentElement;
    return [
      ...document.querySelectorAll('section label, section button, section input, section select, section p'),
    ]
      .filter((element) => !own.contains(element) && element.getClientRects().length > 0)
      .filter((element) => getComputedStyle(element).visibility === 'visible')
      .map((element) => {
        const rect = element.getBoundingClientRect();
        return {
          name: element.id || element.textContent.trim().slice(0, 30),
          x: rect.x,
          y: rect.y,
          width: rect.width,
          height: rect.height,
        };
      });
  }, fieldId);
}

async function assertRevealedCoversNothing(fieldId) {
  const revealButton = page
    .locator(`#${fieldId}`)
    .locator('xpath=../..')
    .getByRole('button', { name: 'Show or hide password' });
  await revealButton.click();
  const revealed = page.locator(`#${fieldId}`).locator('xpath=..').getByTestId('revealed-password');
  await revealed.waitFor();
  const shown = await box(revealed);
  for (const other of await boxesAroundField(fieldId)) {
    assert.ok(!overlaps(shown, other), `the revealed password lies over "${other.name}"`);
  }
  await revealButton.click();
  await revealed.waitFor({ state: 'detached' });
}

test('the page follows the chosen language: lang, and right to left for Arabic', async () => {
  const html = () => page.evaluate(() => [document.documentElement.lang, document.documentElement.dir]);
  assert.deepEqual(await html(), ['en', 'ltr']);
  const select = () => page.locator('select[name="system.language"]');
  for (const [label, lang, dir] of [
    ['العربية', 'ar', 'rtl'],
    ['Ελληνικά', 'el', 'ltr'],
    ['English', 'en', 'ltr'],
  ]) {
    await select().selectOption({ label });
    await page.waitForFunction(
      ([l, d]) => document.documentElement.lang === l && document.documentElement.dir === d,
      [lang, dir],
    );
  }
});

test('first run: the revealed password covers neither the confirmation label nor any control', async () => {
  await typeInto('#passwordInput', PASSWORD);
  await page.locator('label[for="passwordConfirmInput"]').waitFor();
  await assertRevealedCoversNothing('passwordInput');
  await typeInto('#passwordConfirmInput', PASSWORD);
  await assertRevealedCoversNothing('passwordConfirmInput');
  // A generated password is shown at once, in its own box too.
  await page.getByRole('button', { name: 'Let ZEMO suggest a new password' }).click();
  const shown = await box(page.getByTestId('revealed-password'));
  for (const other of await boxesAroundField('passwordInput')) {
    assert.ok(!overlaps(shown, other), `the suggested password lies over "${other.name}"`);
  }
  await page.getByRole('button', { name: 'Show or hide password' }).first().click();
  await page.locator('#passwordInput').focus();
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Backspace');
  await page.keyboard.type(PASSWORD);
});

test('first run with a long hint, then the list', async () => {
  await page.keyboard.press('Enter');
  await typeInto('#passwordHintInput', LONG_HINT);
  await page.keyboard.press('Enter');
  await page.getByTestId('empty-list').waitFor();
});

/** Through the add flow with the keyboard alone: Enter continues after the key and saves after the name. */
async function addByKeyboard(name, key) {
  await page.locator('#bottomBar\\.add').click();
  await page.locator('#key\\.key:focus').waitFor();
  await page.keyboard.type(key);
  await page.keyboard.press('Enter');
  await page.locator('#key\\.name:focus').waitFor();
  await page.keyboard.type(name);
  await page.keyboard.press('Enter');
  await page.getByTestId('token-grid').waitFor();
}

test('a toast sits above the bottom bar and leaves its buttons clickable', async () => {
  await addByKeyboard(SPACED_NAME, KEY);
  const toast = page.getByRole('status').filter({ hasText: 'Code successfully added.' });
  await toast.waitFor();
  const bar = page.locator('footer');
  for (const id of ['list', 'add', 'sync', 'more']) {
    assert.ok(!overlaps(await box(toast), await box(page.locator(`#bottomBar\\.${id}`))), `toast over ${id}`);
  }
  assert.ok(
    (await box(toast)).y + (await box(toast)).height <= (await box(bar)).y + 0.5,
    'toast above the bar',
  );
  // A real click where the New button is drawn, while the toast still shows.
  const add = await box(page.locator('#bottomBar\\.add'));
  await page.mouse.click(add.x + add.width / 2, add.y + add.height / 2);
  await page.locator('#key\\.key').waitFor();
  assert.ok(await toast.isVisible(), 'the toast was still up');
  await page.getByRole('button', { name: 'Go back' }).click();
  await page.getByTestId('token-grid').waitFor();
});

test('card names take two lines at most, break long words and stay off the code', async () => {
  await addByKeyboard(UNBROKEN_NAME, 'GEZDGNBVGY3TQOJQ');
  for (const name of [SPACED_NAME, UNBROKEN_NAME]) {
    const card = cardNamed(page, name);
    const nameBox = card.getByTestId('token-name');
    const metrics = await nameBox.evaluate((element) => ({
      lines: Math.round(
        element.getBoundingClientRect().height / parseFloat(getComputedStyle(element).lineHeight),
      ),
      overflowsSideways: element.scrollWidth > element.clientWidth + 1,
    }));
    assert.ok(metrics.lines <= 2, `${name}: ${metrics.lines} lines`);
    assert.equal(metrics.overflowsSideways, false, `${name} runs out sideways`);
    assert.ok(inside(await box(nameBox), await box(card)), `${name} leaves its card`);
    assert.ok(
      !overlaps(await box(nameBox), await box(card.getByTestId('token-code'))),
      `${name} over the code`,
    );
  }
});

test('the copied mark leaves the name readable', async () => {
  const card = cardNamed(page, SPACED_NAME);
  await card.click();
  const mark = card.locator('..').getByRole('status');
  await mark.waitFor();
  assert.ok(
    !overlaps(await box(mark), await box(card.getByTestId('token-name'))),
    'the mark covers the name',
  );
  assert.ok(
    !overlaps(await box(mark), await box(card.locator('..').getByTestId('token-edit'))),
    'mark over edit',
  );
});

/** What the clipboard holds after the action, or "nothing" when the action copied nothing within two seconds. */
async function copiedBy(action) {
  await page.evaluate(() => navigator.clipboard.writeText('nothing'));
  await action();
  try {
    await page.waitForFunction(async () => (await navigator.clipboard.readText()) !== 'nothing', null, {
      timeout: 2000,
      polling: 100,
    });
  } catch {
    // Nothing was copied.
  }
  return page.evaluate(() => navigator.clipboard.readText());
}

test('in the next-code phase every part of a card copies its code, except the next-code button', async () => {
  // 23 s into a period is past 70 %: the next codes show, and 7 s are left for the clicks.
  const now = await page.evaluate(() => Date.now());
  await page.clock.runFor((23_000 - (now % 30_000) + 30_000) % 30_000);
  const card = cardNamed(page, SPACED_NAME);
  const next = card.locator('..').getByTestId('token-next-code');
  await next.waitFor();
  await untilStill(page.getByTestId('token-grid'));
  const hits = await card.locator('..').evaluate((cardBox) => {
    const rect = cardBox.getBoundingClientRect();
    const strays = [];
    for (let i = 1; i < 16; i++) {
      for (let j = 1; j < 10; j++) {
        const x = rect.x + (rect.width * i) / 16;
        const y = rect.y + (rect.height * j) / 10;
        const button = document.elementFromPoint(x, y)?.closest('button');
        if (!button || !cardBox.contains(button)) {
          strays.push([Math.round(x - rect.x), Math.round(y - rect.y)]);
        }
      }
    }
    return strays;
  });
  assert.deepEqual(hits, [], 'points of the card where a click does nothing');

  const clickedAt = await page.evaluate(() => Date.now());
  const arrow = await box(next.locator('xpath=preceding-sibling::*[1]'));
  assert.equal(
    await copiedBy(() => page.mouse.click(arrow.x + arrow.width / 2, arrow.y + arrow.height / 2)),
    referenceCode(KEY, clickedAt),
  );
  assert.equal(await copiedBy(() => next.click()), referenceCode(KEY, clickedAt + 30_000));
});

test('the next code goes at the period start and comes back near its end in the same place, nothing left running', async () => {
  // Follows the test above: the next codes are shown.
  const card = cardNamed(page, SPACED_NAME);
  const next = card.locator('..').getByTestId('token-next-code');
  await next.waitFor();
  const shownAt = await box(next);
  const kept = await next.elementHandle();
  // In the list: the header's countdown flies in its own seconds when the period nears its end.
  const settled = async () => {
    await untilStill(page.getByTestId('token-grid')).catch(() => undefined);
    return page.evaluate(
      () => document.querySelector('[data-testid="token-grid"]').getAnimations({ subtree: true }).length,
    );
  };

  const now = await page.evaluate(() => Date.now());
  await page.clock.runFor(30_000 - (now % 30_000) + 1_000);
  assert.equal(await settled(), 0, 'animations left running after the fly-out');
  assert.equal(await next.isVisible(), false, 'the next code is still shown after the period start');
  const startedAt = await page.evaluate(() => Date.now());
  const where = { x: shownAt.x + shownAt.width / 2, y: shownAt.y + shownAt.height / 2 };
  assert.equal(
    await copiedBy(() => page.mouse.click(where.x, where.y)),
    referenceCode(KEY, startedAt),
    'where the next code was, a click copies the current code',
  );

  await page.clock.runFor(22_000);
  await next.waitFor();
  assert.equal(await settled(), 0, 'animations left running after the fly-in');
  assert.equal(await kept.evaluate((element) => element.isConnected), true, 'the next code was built anew');
  const shownNow = await page.evaluate(() => Date.now());
  assert.equal((await next.textContent()).replace(/\D/g, ''), referenceCode(KEY, shownNow + 30_000));
});

test('a toast naming a long unbroken name keeps it inside its box', async () => {
  await cardNamed(page, UNBROKEN_NAME).locator('..').getByTestId('token-edit').click();
  await page.getByTestId('edit-view').waitFor();
  await page.getByRole('button', { name: 'Click to add to favorites' }).click();
  const toast = page.getByRole('status').filter({ hasText: 'added to favorites' });
  await toast.waitFor();
  const fits = await toast.evaluate((element) => element.scrollWidth <= element.clientWidth + 1);
  assert.ok(fits, 'the name runs out of the toast');
  const viewport = page.viewportSize();
  assert.ok(inside(await box(toast), { x: 0, y: 0, ...viewport }), 'the toast leaves the window');
  await page.getByRole('button', { name: 'Return to list' }).click();
  await page.getByTestId('token-grid').waitFor();
});

/** The box once the view has flown in: two measurements a frame apart agree. */
async function settledBox(locator) {
  let last = await box(locator);
  for (;;) {
    await page.waitForTimeout(100);
    const current = await box(locator);
    if (JSON.stringify(current) === JSON.stringify(last)) {
      return current;
    }
    last = current;
  }
}

test('the key panel keeps its size when its caption turns into an error', async () => {
  await page.locator('#bottomBar\\.add').click();
  await page.locator('#key\\.key:focus').waitFor();
  const panel = page.locator('#key\\.key').locator('xpath=ancestor::section[last()]');
  const before = await settledBox(panel);
  await page.keyboard.type('1');
  await page
    .getByText('Should have only a-Z letters, 2-7 numbers, spaces and dashes (-).', { exact: true })
    .waitFor();
  assert.deepEqual(await box(panel), before);
  await page.keyboard.press('Backspace');
  await page.keyboard.type('A');
  await page.getByText('The key is too short.').waitFor();
  assert.deepEqual(await box(panel), before);
  await page.getByRole('button', { name: 'Go back' }).click();
  await page.getByTestId('token-grid').waitFor();
});

test('unlock: a long hint stays inside the card, the revealed password leaves Continue visible', async () => {
  await page.reload();
  await page.locator('#passwordInput').waitFor();
  for (let attempt = 0; attempt < 3; attempt++) {
    await page.locator('#passwordInput').focus();
    await page.keyboard.press('Control+A');
    await page.keyboard.press('Backspace');
    await page.keyboard.type('wrong password ' + attempt);
    await page.keyboard.press('Enter');
    await page.locator('#invalidPassword').waitFor();
  }
  const hint = page.locator('#passwordHintShown');
  await hint.waitFor();
  assert.ok(
    await hint.evaluate((element) => element.scrollWidth <= element.clientWidth + 1),
    'hint runs out',
  );
  assert.ok(inside(await box(hint), await box(page.locator('section').first())), 'hint leaves the card');

  await page.locator('#passwordInput').focus();
  await page.keyboard.press('Control+A');
  await page.keyboard.type(PASSWORD);
  await assertRevealedCoversNothing('passwordInput');
  await page.locator('#passwordInput').focus();
  await page.keyboard.press('Enter');
  await page.getByTestId('token-grid').waitFor();
  assert.deepEqual(app.errors, []);
});
