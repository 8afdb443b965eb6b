// Every card of a long list is reached on platform "web" as a user reaches it: by turning the wheel, by dragging the
// scroll bar and by Tab, up to the last card, whose name and code are read. Left to right and right to left, in the
// trash and at the largest code font, in the default 1024 × 800 window.
import assert from 'node:assert/strict';
import { before, test } from 'node:test';
import { makeVaultsFor, STORAGE_PREFIX } from '../../bench/support.mjs';
import { openApp } from './harness.mjs';
import { expand, openSettings } from './settings-support.mjs';
import { cardNamed, codeText, numberedTokens, referenceCode, unlock } from './list-support.mjs';

const CASES = [
  { label: '100 tokens', count: 100 },
  { label: '1,000 tokens', count: 1000 },
  { label: '100 tokens, right to left', count: 100, preferences: { userLanguage: 'ar' } },
  { label: '100 tokens at the largest code font', count: 100, preferences: { tokenBaseFontSize: 48 } },
  { label: '100 deleted tokens in the trash', count: 100, trash: true },
];

let vaults;
before(async () => {
  vaults = await makeVaultsFor(
    Object.fromEntries(
      CASES.map(({ label, count, trash }) => [label, { tokens: numberedTokens(count, trash) }]),
    ),
  );
});

const grid = (page) => page.getByTestId('token-grid');

/** Where the grid stands: how far from its start, how far it can go, and whether it runs right to left. */
const scrollState = (page) =>
  grid(page).evaluate((element) => ({
    left: Math.abs(element.scrollLeft),
    max: element.scrollWidth - element.clientWidth,
    rtl: getComputedStyle(element).direction === 'rtl',
    barHeight: element.offsetHeight - element.clientHeight,
  }));

/** Once the grid has stood still for a few frames (a smooth scroll has ended). */
const settled = (page) =>
  grid(page).evaluate(
    (element) =>
      new Promise((resolve) => {
        let last = NaN;
        let still = 0;
        const check = () => {
          still = element.scrollLeft === last ? still + 1 : 0;
          last = element.scrollLeft;
          if (still >= 5) {
            resolve();
          } else {
            requestAnimationFrame(check);
          }
        };
        requestAnimationFrame(check);
      }),
  );

const WAYS = {
  async wheel(page) {
    const box = await grid(page).boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    // Quick turns of several notches, as a hand gives them, until the grid moves no further.
    for (let from = -1; ;) {
      for (let notch = 0; notch < 5; notch += 1) {
        await page.mouse.wheel(0, 120);
      }
      await settled(page);
      const { left } = await scrollState(page);
      if (left <= from) {
        return;
      }
      from = left;
    }
  },

  async 'scroll bar'(page) {
    const box = await grid(page).boundingBox();
    const { rtl, barHeight } = await scrollState(page);
    assert.ok(barHeight > 0, 'the grid shows a scroll bar');
    // The thumb stands at the start (past the track's margin of half the bar's height); it is dragged past the
    // far end.
    const y = box.y + box.height - barHeight / 2;
    const from = rtl ? box.x + box.width - barHeight / 2 - 4 : box.x + barHeight / 2 + 4;
    await page.mouse.move(from, y);
    await page.mouse.down();
    await page.mouse.move(rtl ? box.x - 50 : box.x + box.width + 50, y, { steps: 20 });
    await page.mouse.up();
    await settled(page);
  },

  async keyboard(page, lastName, count) {
    // From the top of the page, where the focus is after the unlock.
    for (let press = 0; press < 3 * count + 30; press += 1) {
      await page.keyboard.press('Tab');
      const focused = await page.evaluate(() => {
        const element = document.activeElement;
        const card =
          element?.closest('[data-token-id]') ?? element?.parentElement?.querySelector('[data-token-id]');
        return card?.querySelector('[data-testid="token-name"]')?.textContent.trim() ?? null;
      });
      if (focused === lastName) {
        await settled(page);
        return;
      }
    }
    assert.fail(`Tab never reached ${lastName}`);
  },
};

async function openList(app, { label, preferences, trash }) {
  const page = await app.context.newPage();
  page.on('pageerror', (error) => app.errors.push(error));
  // Any page of the origin has its storage.
  await page.goto(`${app.url}/storage-origin.txt`);
  await page.evaluate(
    ({ entries, prefix, preferences }) => {
      localStorage.clear();
      for (const [key, text] of Object.entries(entries)) {
        localStorage.setItem(prefix + key, text);
      }
      if (preferences) {
        localStorage.setItem('zemo.preferences', JSON.stringify(preferences));
      }
    },
    { entries: vaults[label].entries, prefix: STORAGE_PREFIX, preferences },
  );
  await page.goto(`${app.url}/`);
  await unlock(page);
  if (trash) {
    await openSettings(page);
    await expand(page, 'Restore deleted codes');
    await page.getByRole('button', { name: 'Start restoring codes' }).click();
  }
  await grid(page).locator('[data-token-id]').first().waitFor();
  return page;
}

for (const entry of CASES) {
  test(`${entry.label}: the wheel, the scroll bar and Tab each reach the last card`, async (t) => {
    const app = await openApp({ scrollBars: true });
    t.after(() => app.close());
    const last = numberedTokens(entry.count).at(-1);
    for (const [way, reach] of Object.entries(WAYS)) {
      const page = await openList(app, entry);
      // The grid is as wide as the window gives it: the page never scrolls sideways.
      const widths = await grid(page).evaluate((element) => ({
        grid: element.getBoundingClientRect().width,
        window: window.innerWidth,
        page: document.documentElement.scrollWidth,
      }));
      assert.ok(widths.grid <= widths.window && widths.page <= widths.window, JSON.stringify(widths));
      const before = Date.now();
      await reach(page, last.name, entry.count);
      const card = cardNamed(page, last.name);
      assert.equal(await card.count(), 1, `${way}: ${last.name} is not drawn`);
      const cardBox = await card.locator('..').boundingBox();
      const gridBox = await grid(page).boundingBox();
      assert.ok(
        cardBox.x >= gridBox.x - 0.5 && cardBox.x + cardBox.width <= gridBox.x + gridBox.width + 0.5,
        `${way}: ${last.name} is not wholly on screen (card ${JSON.stringify(cardBox)}, grid ${JSON.stringify(gridBox)})`,
      );
      if (entry.trash) {
        assert.equal(await card.getAttribute('title'), 'Click to undelete');
      } else {
        const shown = await codeText(card);
        const expected = new Set([referenceCode(last.key, before), referenceCode(last.key, Date.now())]);
        assert.ok(expected.has(shown), `${way}: shown ${shown}, expected one of ${[...expected]}`);
      }
      await page.close();
    }
    assert.deepEqual(app.errors, []);
  });
}
