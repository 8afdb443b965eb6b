// The settings view in other languages on platform "web": section titles read as written, long labels fit a narrow
// window, and right to left everything mirrors.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { openVaultWith } from './list-support.mjs';
import { openSettings } from './settings-support.mjs';

let app;
let page;

before(async () => {
  ({ app, page } = await openVaultWith([['Alpha', 'JBSWY3DPEHPK3PXP']]));
  await openSettings(page);
});

after(() => app?.close());

/** Chooses a language in the settings through its section, and waits for the page to be in it. */
async function chooseLanguage(label, code) {
  const select = page.locator('select[name="system.language"]');
  if (!(await select.isVisible())) {
    await page.locator('#settings\\.language').getByRole('button', { expanded: false }).click();
  }
  await select.selectOption({ label });
  await page.waitForFunction((lang) => document.documentElement.lang.startsWith(lang), code);
  await page.getByTestId('settings-view').waitFor();
}

const openLabels = () =>
  page.getByTestId('settings-view').locator('button[aria-expanded="false"]').allInnerTexts();

test('collapsed section titles read as written in French and Italian', async () => {
  for (const [label, code, expected] of [
    ['Français', 'fr', "Ouvrir Options d'affichage..."],
    ['Italiano', 'it', "Apri Lingua dell'interfaccia..."],
  ]) {
    await chooseLanguage(label, code);
    const labels = await openLabels();
    assert.ok(labels.includes(expected), `${expected} among ${labels.join(' | ')}`);
    for (const text of labels) {
      assert.doesNotMatch(text, /&(#x?[0-9a-f]+|amp|quot|lt|gt);/i, text);
    }
  }
});

const insideWidth = (rect, width) => rect.x >= -0.5 && rect.x + rect.width <= width + 0.5;

/** Every button of the settings view whose label does not show whole or that reaches out of the window. */
const cutButtons = () =>
  page.getByTestId('settings-view').evaluate((view) =>
    [...view.querySelectorAll('button')]
      .filter((button) => button.getClientRects().length > 0)
      .filter((button) => {
        const rect = button.getBoundingClientRect();
        const label = [...button.querySelectorAll('span:not(.qv-sr-only)')].find(
          (span) => !span.querySelector('svg') && span.textContent.trim() !== '',
        );
        const clipped =
          label && (label.scrollWidth > label.clientWidth + 1 || label.scrollHeight > rect.height + 1);
        return clipped || rect.x < -0.5 || rect.right > window.innerWidth + 0.5;
      })
      .map((button) => button.textContent.trim()),
  );

test('German settings in a 400 px window: every button label shows whole', async () => {
  await page.setViewportSize({ width: 400, height: 800 });
  await chooseLanguage('Deutsch', 'de');
  const closed = page.getByTestId('settings-view').locator('button[aria-expanded="false"]');
  while ((await closed.count()) > 0) {
    await closed.first().click();
  }
  await page.getByRole('button', { name: 'Geheimschlüssel sichern/exportieren' }).waitFor();
  assert.deepEqual(await cutButtons(), []);
});

test('at the largest code font a card fits a 400 px window, its code and edit button whole', async () => {
  const slider = page.getByRole('slider', { name: /./ }).first();
  await slider.focus();
  await page.keyboard.press('End');
  assert.equal(await slider.inputValue(), '48');
  const sample = await page.locator('#token-sample').boundingBox();
  assert.ok(insideWidth(sample, 400), `the sample card is ${sample.width} px wide at ${sample.x}`);
  await page.locator('#bottomBar\\.list').click();
  const card = page.locator('[data-token-id]').first();
  await card.waitFor();
  const cardBox = await card.locator('..').boundingBox();
  assert.ok(insideWidth(cardBox, 400), `the card is ${cardBox.width} px wide at ${cardBox.x}`);
  const edit = await card.locator('..').getByTestId('token-edit').boundingBox();
  assert.ok(insideWidth(edit, 400), 'the edit button is off screen');
  const code = card.getByTestId('token-code');
  assert.ok(
    await code.evaluate((element) => element.scrollWidth <= element.clientWidth + 1),
    'the code is cut',
  );
  // The code reads on one line.
  const lines = await code.evaluate((element) => {
    const range = document.createRange();
    range.selectNodeContents(element);
    return new Set([...range.getClientRects()].map((rect) => Math.round(rect.top))).size;
  });
  assert.equal(lines, 1);
  await openSettings(page);
});

test('right to left: the open labels stand at the start, under their headings, and the back arrow points right', async () => {
  await page.setViewportSize({ width: 1024, height: 800 });
  await chooseLanguage('العربية', 'ar');
  assert.equal(await page.evaluate(() => document.documentElement.dir), 'rtl');
  const open = page.getByTestId('settings-view').locator('[role="button"][aria-expanded="true"]');
  while ((await open.count()) > 0) {
    await open.first().click();
  }
  const closed = page.getByTestId('settings-view').locator('button[aria-expanded="false"]');
  assert.ok((await closed.count()) >= 6);
  const sides = await closed.evaluateAll((buttons) =>
    buttons.map((button) => {
      const range = document.createRange();
      range.selectNodeContents(button);
      const text = range.getBoundingClientRect();
      const box = button.getBoundingClientRect();
      const padding = parseFloat(getComputedStyle(button).paddingRight);
      return { label: button.textContent.trim(), gap: box.right - padding - text.right };
    }),
  );
  for (const { label, gap } of sides) {
    assert.ok(Math.abs(gap) <= 1, `"${label}" stands ${Math.round(gap)} px away from the start (right) side`);
  }
  // The header's back button (its title is "Go back" in Arabic): its glyph is mirrored.
  const direction = await page
    .getByRole('button', { name: 'رجوع' })
    .first()
    .locator('svg')
    .evaluate((svg) => new DOMMatrix(getComputedStyle(svg).transform).a);
  assert.equal(direction, -1, 'the back arrow still points left');
});
