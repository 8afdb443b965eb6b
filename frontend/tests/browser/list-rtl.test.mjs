// The token list right to left (Arabic) on platform "web": cards mirror as a whole, the wheel scrolls on towards
// the end, and the cards scrolled to are drawn. A small window keeps one row of a few columns on screen.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { openApp } from './harness.mjs';
import { cardNamed, untilStill } from './list-support.mjs';

const PASSWORD = 'correct horse battery';
const KEY = 'JBSWY3DPEHPK3PXP';
const NAMES = ['T1', 'T2', 'T3', 'T4', 'T5', 'T6', 'T7', 'T8', 'T9'];
let app;
let page;

before(async () => {
  app = await openApp();
  page = await app.context.newPage();
  page.on('pageerror', (error) => app.errors.push(error));
  await page.setViewportSize({ width: 600, height: 360 });
  await page.clock.install({ time: Date.UTC(2025, 0, 1, 12, 0, 5) });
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
const grid = () => page.getByTestId('token-grid');

test('first run in Arabic, then tokens added with the keyboard', async () => {
  await page.locator('select[name="system.language"]').selectOption({ label: 'العربية' });
  await page.waitForFunction(() => document.documentElement.dir === 'rtl');
  await page.locator('#passwordInput').focus();
  await page.keyboard.type(PASSWORD);
  await page.locator('#passwordConfirmInput').focus();
  await page.keyboard.type(PASSWORD);
  await page.keyboard.press('Enter');
  await page.locator('#passwordHintInput').focus();
  await page.keyboard.press('Enter');
  await page.getByTestId('empty-list').waitFor();
  for (const name of NAMES) {
    await page.locator('#bottomBar\\.add').click();
    await page.locator('#key\\.key:focus').waitFor();
    await page.keyboard.type(KEY);
    await page.keyboard.press('Enter');
    await page.locator('#key\\.name:focus').waitFor();
    await page.keyboard.type(name);
    await page.keyboard.press('Enter');
    await grid().waitFor();
  }
});

test('in the next-code phase the next code sits beside the code, not over it', async () => {
  const now = await page.evaluate(() => Date.now());
  await page.clock.runFor((23_000 - (now % 30_000) + 30_000) % 30_000);
  const card = cardNamed(page, 'T1');
  const next = card.locator('..').getByTestId('token-next-code');
  await next.waitFor();
  await untilStill(page.getByTestId('token-grid'));
  const code = await box(card.getByTestId('token-code'));
  const nextBox = await box(next.locator('..'));
  assert.ok(!overlaps(code, nextBox), 'the next code lies over the current one');
  // Right to left the code comes first from the right: the next code is on its left.
  assert.ok(nextBox.x + nextBox.width <= code.x + 0.5, "the next code is not on the code's left");
  // A code reads left to right in every language: its first three digits stand left of the last three.
  for (const element of [card.getByTestId('token-code'), next]) {
    const [first, last] = await element.evaluate((node) => {
      const text = [...node.childNodes].find((child) => child.nodeType === 3 && child.textContent.trim());
      const start = text.textContent.search(/\d/);
      const leftOf = (from, to) => {
        const range = document.createRange();
        range.setStart(text, from);
        range.setEnd(text, to);
        return range.getBoundingClientRect().x;
      };
      return [leftOf(start, start + 3), leftOf(start + 4, start + 7)];
    });
    assert.ok(first < last, "the code's digit groups are drawn in reverse");
  }
});

test('the wheel scrolls on towards the end, and the cards there are drawn', async () => {
  assert.equal(await cardNamed(page, 'T9').count(), 0, 'the last card is not drawn at the start');
  const gridBox = await box(grid());
  await page.mouse.move(gridBox.x + gridBox.width / 2, gridBox.y + gridBox.height / 2);
  await page.mouse.wheel(0, 300);
  await page.waitForFunction(() => document.querySelector('[data-testid="token-grid"]').scrollLeft < -100);
  await grid().evaluate((element) =>
    element.scrollTo({ left: -(element.scrollWidth - element.clientWidth), behavior: 'instant' }),
  );
  const last = cardNamed(page, 'T9');
  await last.waitFor();
  const lastBox = await box(last);
  assert.ok(
    lastBox.x >= gridBox.x - 0.5 && lastBox.x + lastBox.width <= gridBox.x + gridBox.width + 0.5,
    'T9 off screen',
  );
  assert.deepEqual(app.errors, []);
});
