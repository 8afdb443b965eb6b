// The settings on platform "web" with the keyboard alone (Tab, Enter, Space, arrows): every section opens and keeps
// the focus, every control changes what the user sees at once, a deleted code is restored from the trash view, and
// every choice is found again after a restart.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { listShown, openVaultWith, unlock } from './list-support.mjs';
import { names, untilStored } from './settings-support.mjs';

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
});

/** The accessible name of the focused element, as far as these controls need it. */
const focusedName = () =>
  page.evaluate(() => {
    const element = document.activeElement;
    const name =
      element?.getAttribute('aria-label') ||
      element?.labels?.[0]?.innerText ||
      element?.innerText ||
      element?.getAttribute('title') ||
      '';
    return name.trim();
  });

/** Presses Tab until the focus is on the element of that name. */
async function tabTo(name) {
  const seen = [];
  for (let step = 0; step < 25; step += 1) {
    await page.keyboard.press('Tab');
    const focused = await focusedName();
    if (focused === name) {
      return;
    }
    seen.push(focused);
  }
  assert.fail(`Tab never reached ${name}; it went through ${seen.join(' | ')}`);
}

/** Opens a collapsed section with Enter; the focus stays on the section (its collapse control). */
async function openSection(title) {
  await tabTo(`Open ${title}...`);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.activeElement?.getAttribute('aria-expanded') === 'true');
  assert.equal(await focusedName(), 'Collapse expanded item');
}

const rootClasses = async () => (await page.locator('[data-path]').getAttribute('class')).split(' ');
const checkedIn = (group) => page.locator(`input[name="${group}"]:checked`).getAttribute('id');
const sampleHeight = () =>
  page.evaluate(
    () =>
      `${Math.round(document.getElementById('token-sample').parentElement.getBoundingClientRect().height)}px`,
  );
const storedPreferences = () =>
  page.evaluate(() => {
    const key = Object.keys(localStorage).find((name) => name.endsWith('preferences'));
    return key ? JSON.parse(localStorage.getItem(key)) : null;
  });

test('every setting is changed with the keyboard and shows at once', async () => {
  await page.locator('#bottomBar\\.more').focus();
  await page.keyboard.press('Enter');
  await page.getByTestId('settings-view').waitFor();

  await openSection('Access and logout');
  await tabTo('10 mn');
  await page.keyboard.press('ArrowRight');
  assert.equal(await checkedIn('system.appForcedLogoutPeriod'), 'system.appForcedLogoutPeriod.30');

  await openSection('Display options');
  await tabTo('Switch to light color mode');
  await page.keyboard.press('ArrowRight');
  assert.ok((await rootClasses()).includes('qv-dark'));
  await tabTo('Purple');
  await page.keyboard.press('ArrowRight');
  assert.ok((await rootClasses()).includes('qv-accent-blue'));
  for (const group of ['system.showIcon', 'system.showNextToken']) {
    await page.keyboard.press('Tab');
    assert.equal(await focusedName(), 'Yes');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await page.locator(`input[name="${group}"]:checked + div + label`).innerText(), 'No');
  }
  // The sample card follows the icon switch at once.
  assert.equal(await page.locator('#token-sample [data-testid="token-brand"]').count(), 0);
  await tabTo('Font size');
  for (let step = 0; step < 4; step += 1) {
    await page.keyboard.press('ArrowRight');
  }
  assert.equal(await sampleHeight(), '140px');
  await tabTo('Order up');
  await page.keyboard.press('ArrowRight');
  assert.equal(await checkedIn('system.sortMethodSwitcher'), 'system.sortMethodSwitcher.-name');
});

test('the font size button resets with Space, and the slider sets it again', async () => {
  await page.keyboard.press('Shift+Tab');
  assert.equal(await focusedName(), 'Font size');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await focusedName(), '20px');
  await page.keyboard.press('Space');
  assert.equal(await sampleHeight(), '112px');
  assert.equal(await focusedName(), '16px');
  await page.keyboard.press('Tab');
  for (let step = 0; step < 4; step += 1) {
    await page.keyboard.press('ArrowRight');
  }
  assert.equal(await sampleHeight(), '140px');
});

test('a deleted code is restored from the trash view with the keyboard', async () => {
  const beta = page
    .locator('[data-token-id]')
    .filter({ has: page.getByTestId('token-name').getByText('Beta', { exact: true }) });
  await page.locator('#bottomBar\\.list').click();
  await listShown(page);
  await beta.locator('..').getByTestId('token-edit').click();
  await page.getByTestId('edit-delete').click();
  await page.getByTestId('token-grid').waitFor();
  await page.locator('#bottomBar\\.more').focus();
  await page.keyboard.press('Enter');
  await page.getByTestId('settings-view').waitFor();
  await openSection('Restore deleted codes');
  await tabTo('Start restoring codes');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelectorAll('[data-token-id]').length === 1);
  await page.locator('[data-token-id]').focus();
  await page.keyboard.press('Enter');
  await page.getByText('Code Beta has been undeleted').waitFor();
  // The trash is empty again: the list shows every live code, in the order chosen above.
  await page.waitForFunction(() => document.querySelectorAll('[data-token-id]').length === 3);
  assert.deepEqual(await names(page), ['Gamma', 'Beta', 'Alpha']);
});

test('the language is chosen with the arrow keys, and every choice is kept after a restart', async () => {
  await page.locator('#bottomBar\\.more').focus();
  await page.keyboard.press('Enter');
  await page.getByTestId('settings-view').waitFor();
  await openSection('Display language');
  await tabTo('Select your preferred language');
  // From English, one up is Deutsch.
  await page.keyboard.press('ArrowUp');
  await page.waitForFunction(() => document.documentElement.lang === 'de');
  // Once the last choice is stored (the choices share one delayed write), a fresh start.
  await untilStored(page, { userLanguage: 'de' });
  await page.reload();
  await unlock(page);
  assert.deepEqual(await names(page), ['Gamma', 'Beta', 'Alpha']);
  const classes = await rootClasses();
  assert.ok(classes.includes('qv-dark') && classes.includes('qv-accent-blue'), classes.join(' '));
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'de');
  assert.deepEqual(await storedPreferences(), {
    ...(await storedPreferences()),
    appForcedLogoutPeriod: 1800000,
    userTheme: 'qv-dark',
    accentColor: 'qv-accent-blue',
    showIcon: false,
    showNextToken: false,
    tokenBaseFontSize: 20,
    sortMethod: '-name',
    userLanguage: 'de',
  });
  assert.deepEqual(app.errors, []);
});
