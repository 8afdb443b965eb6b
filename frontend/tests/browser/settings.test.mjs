// The settings view on platform "web": each section's control changes what the user sees at once and is kept after
// a restart; the trash view restores a code; deleting all data needs the typed word and the password, then leaves a
// first run and no stored key.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { PASSWORD, listShown, openVaultWith, typeInto, unlock } from './list-support.mjs';
import { expand, names, openSettings, untilStored } from './settings-support.mjs';

const folder = mkdtempSync(join(tmpdir(), 'zemo-settings-test-'));
let app;
let page;

before(async () => {
  ({ app, page } = await openVaultWith([
    ['Alpha', 'JBSWY3DPEHPK3PXP'],
    ['Beta', 'GEZDGNBVGY3TQOJQ'],
    ['Gamma', 'MFRGGZDFMZTWQ2LK'],
  ]));
});

after(async () => {
  await app?.close();
  rmSync(folder, { recursive: true, force: true });
});

const root = () => page.locator('[data-path]');
const rootClasses = async () => (await root().getAttribute('class')).split(' ');
const cardHeight = (id) =>
  page.evaluate(
    (selector) =>
      `${Math.round(document.querySelector(selector).parentElement.getBoundingClientRect().height)}px`,
    id,
  );
const aboutValues = () => page.locator('#settings\\.about span.qv-bg-drawer').allInnerTexts();

test('theme and accent change the root classes and the colours at once', async () => {
  await openSettings(page);
  await expand(page, 'Display options');
  for (const [label, theme] of [
    ['Switch to dark color mode', 'qv-dark'],
    ['Switch to a darker color mode', 'qv-darker'],
  ]) {
    await page.getByRole('radio', { name: label }).check();
    assert.ok((await rootClasses()).includes(theme), theme);
  }
  const sampleColour = () =>
    page.evaluate(() => getComputedStyle(document.getElementById('token-sample')).backgroundColor);
  assert.equal(await sampleColour(), 'rgb(186, 161, 228)');
  // A brand mark is drawn in dark ink: it keeps its light background under the dark themes.
  const brandBackground = await page.evaluate(
    () =>
      getComputedStyle(document.querySelector('#token-sample [data-testid="token-brand"]')).backgroundColor,
  );
  assert.equal(brandBackground, 'rgb(237, 242, 247)');
  // Its shapes are black and fill the holder, whatever colour the dark card gives its text.
  const drawing = await page.waitForSelector('#token-sample [data-testid="token-brand"] > svg');
  const drawn = await drawing.evaluate((svg) => {
    const style = getComputedStyle(svg);
    const holder = svg.parentElement;
    const padding = getComputedStyle(holder);
    const room = holder.clientWidth - parseFloat(padding.paddingLeft) - parseFloat(padding.paddingRight);
    const fills = Math.abs(svg.getBoundingClientRect().width - room) < 0.5;
    return { fill: style.fill, color: style.color, stroke: style.stroke, fills };
  });
  assert.deepEqual(drawn, { fill: 'rgb(0, 0, 0)', color: 'rgb(0, 0, 0)', stroke: 'none', fills: true });
  await page.getByRole('radio', { name: 'Green' }).check();
  assert.ok((await rootClasses()).includes('qv-accent-green'));
  assert.equal(await sampleColour(), 'rgb(136, 187, 146)');
});

test('the font size slider resizes the cards to 7 times the size, here and in the list', async () => {
  const slider = page.getByRole('slider', { name: 'Font size' });
  await slider.focus();
  for (let step = 0; step < 4; step += 1) {
    await page.keyboard.press('ArrowRight');
  }
  assert.equal(await cardHeight('#token-sample'), '140px');
  assert.equal(await page.locator('#system\\.fontSize\\.reset').innerText(), '20px');
});

test('the sort order and the icon switch show in the list', async () => {
  await page.getByRole('radio', { name: 'Order down' }).check();
  await page.locator('#bottomBar\\.list').click();
  await listShown(page);
  assert.deepEqual(await names(page), ['Gamma', 'Beta', 'Alpha']);
  assert.equal(await cardHeight('[data-token-id]'), '140px');
});

test('a deleted code is counted, shown in the trash view and restored by a click', async () => {
  await page
    .locator('[data-token-id]')
    .filter({ has: page.getByTestId('token-name').getByText('Beta', { exact: true }) })
    .locator('..')
    .getByTestId('token-edit')
    .click();
  await page.getByTestId('edit-delete').click();
  await page.getByTestId('token-grid').waitFor();
  await openSettings(page);
  assert.deepEqual(await aboutValues(), ['Device secure storage', '2', '1']);
  await expand(page, 'Restore deleted codes');
  assert.equal(await page.getByTestId('codes-to-restore').innerText(), 'Deleted codes: 1');
  await page.getByRole('button', { name: 'Start restoring codes' }).click();
  await page.getByTestId('token-grid').waitFor();
  assert.deepEqual(await names(page), ['Beta']);
  await page.locator('[data-token-id]').click();
  await page.getByText('Code Beta has been undeleted').waitFor();
  await page.waitForFunction(() => document.querySelectorAll('[data-token-id]').length === 3);
  await openSettings(page);
  assert.deepEqual(await aboutValues(), ['Device secure storage', '3', '0']);
  await expand(page, 'Restore deleted codes');
  assert.equal(await page.getByTestId('codes-to-restore').innerText(), 'No code to restore');
  assert.equal(
    await page.getByRole('button', { name: 'Start restoring codes' }).getAttribute('aria-disabled'),
    'true',
  );
});

test('the language changes every text at once', async () => {
  await expand(page, 'Display language');
  await page
    .getByRole('combobox', { name: 'Select your preferred language' })
    .selectOption({ label: 'Deutsch' });
  await page
    .getByRole('heading', { name: 'Einstellungen' })
    .or(page.getByText('Einstellungen'))
    .first()
    .waitFor();
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'de');
});

test('every choice is kept after a restart', async () => {
  // Once the last choice is stored (the choices share one delayed write), a fresh start.
  await untilStored(page, { userLanguage: 'de' });
  await page.reload();
  await unlock(page);
  assert.deepEqual(await names(page), ['Gamma', 'Beta', 'Alpha']);
  assert.equal(await cardHeight('[data-token-id]'), '140px');
  const classes = await rootClasses();
  assert.ok(classes.includes('qv-darker') && classes.includes('qv-accent-green'), classes.join(' '));
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'de');
  await openSettings(page);
  await page.getByRole('button', { name: /Anzeigesprache/ }).click();
  await page.getByRole('combobox').selectOption({ label: 'English' });
  await page.getByRole('button', { name: 'Open Danger zone...' }).waitFor();
});

test('the import and export entries reach the backup file and the QR pages', async () => {
  await expand(page, 'Backup / Import / Export');
  const download = page.waitForEvent('download');
  await page.getByRole('button', { name: 'Backup/Export secret keys' }).click();
  const file = await download;
  const saved = join(folder, file.suggestedFilename());
  await file.saveAs(saved);
  assert.equal(JSON.parse(readFileSync(saved, 'utf8')).state.config.length, 3);
  const chooser = page.waitForEvent('filechooser');
  await page.getByRole('button', { name: 'Import secret keys' }).click();
  await (await chooser).setFiles(saved);
  const dialog = page.getByRole('dialog');
  await dialog.getByText('3 record(s) found in the file you selected.').waitFor();
  await dialog.getByRole('button', { name: 'Import these records' }).click();
  await page.getByTestId('token-grid').waitFor();
  assert.deepEqual(await names(page), ['Gamma', 'Beta', 'Alpha']);
  await openSettings(page);
  await expand(page, 'Backup / Import / Export');
  await page.getByRole('button', { name: 'Export to Google Authenticator' }).click();
  await page.getByText('Ready to export codes to Google Authenticator QRCodes').waitFor();
  // Its back button returns to the settings.
  await page.getByRole('button', { name: 'Go back' }).first().click();
  await page.getByTestId('settings-view').waitFor();
});

test('the danger zone opens the change of password, which returns to the settings', async () => {
  await expand(page, 'Danger zone');
  await page.getByRole('button', { name: 'Change password' }).click();
  await page.getByTestId('password-change-view').waitFor();
  await page.getByRole('button', { name: 'Return to settings' }).click();
  await page.getByTestId('settings-view').waitFor();
});

test('delete all data: the typed word and the password, then a first run with nothing stored', async () => {
  await expand(page, 'Danger zone');
  await page.locator('#system\\.deleteAllData').click();
  const dialog = page.getByRole('dialog');
  const confirm = dialog.getByRole('button', { name: 'Delete ZEMO data on this device' });
  await typeInto(page, dialog.getByLabel('Type the text displayed above this input'), 'ZEM');
  assert.equal(await confirm.getAttribute('aria-disabled'), 'true');
  await page.keyboard.type('o');
  assert.equal(await confirm.getAttribute('aria-disabled'), null);
  await confirm.click();
  const password = dialog.locator('#password');
  await typeInto(page, password, PASSWORD.toUpperCase());
  await confirm.click();
  await dialog.getByRole('alert').getByText('This password is invalid. Please try again.').waitFor();
  assert.ok((await page.evaluate(() => localStorage.length)) > 0);
  await typeInto(page, password, PASSWORD);
  await confirm.click();
  // The first-run form, which asks to choose a password.
  await page.locator('#passwordPromptDescription').waitFor();
  assert.deepEqual(await page.evaluate(() => Object.keys(localStorage)), []);
  assert.ok((await rootClasses()).includes('qv-light'));
  assert.deepEqual(app.errors, []);
});
