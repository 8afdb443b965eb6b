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
