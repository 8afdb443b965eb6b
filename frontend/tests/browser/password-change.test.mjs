// Changing the vault password on platform "web", typed as a user types: a wrong current password is refused only
// when Change is pressed; after the change the old password no longer opens the vault and the new one shows every
// token. The route is opened through the test build's hook (the settings screen that links to it comes later).
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { cardNamed, openVaultWith, PASSWORD } from './list-support.mjs';

const NEW_PASSWORD = 'a new passphrase ünï';
const TOKENS = [
  ['Alpha mail', 'JBSWY3DPEHPK3PXP'],
  ['Beta bank', 'GEZDGNBVGY3TQOJQ'],
];
let app;
let page;

before(async () => {
  ({ app, page } = await openVaultWith(TOKENS));
});

after(() => app?.close());

const storedKeys = () =>
  page.evaluate(() =>
    Object.keys(localStorage)
      .filter((key) => key.startsWith('_zemo_storage_'))
      .map((key) => key.slice('_zemo_storage_'.length))
      .sort(),
  );

async function typeInto(selector, text) {
  await page.locator(selector).focus();
  await page.keyboard.press('Control+a');
  await page.keyboard.type(text);
}

async function openChangeView() {
  const hooked = await page.evaluate(() => typeof window.zemoTestNavigate === 'function');
  assert.ok(hooked, 'the page was built without test routes: build with ZEMO_WITH_KIT=1');
  await page.evaluate(() => window.zemoTestNavigate('/passwordchange'));
  await page.getByTestId('password-change-view').waitFor();
}

test('a wrong current password is answered only when Change is pressed', async () => {
  await openChangeView();
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'previousPassword');
  await page.keyboard.type('not the password');
  await typeInto('#newPassword', NEW_PASSWORD);
  await typeInto('#newPasswordConfirm', NEW_PASSWORD);
  assert.equal(await page.getByText('Invalid password, cannot decrypt data').count(), 0);
  await page.keyboard.press('Enter');
  await page.getByText('Invalid password, cannot decrypt data').waitFor();
  assert.equal(await page.getByRole('dialog').count(), 0);
  assert.deepEqual(app.errors, []);
});

test('the change applies the new password: the old one is refused, the new one opens every token', async () => {
  await typeInto('#previousPassword', PASSWORD);
  await typeInto('#newPasswordHint', 'the new hint');
  await page.locator('#passwordChange\\.change').click();
  const dialog = page.getByRole('dialog');
  await dialog.getByText('Are you sure?').waitFor();
  await page.screenshot({ path: process.env.ZEMO_PASSWORD_SNAPSHOT ?? '/tmp/zemo-password-change.png' });
  await dialog.getByRole('button', { name: 'Change password' }).click();
  await page.getByText('New password has been applied to data on this device').waitFor({ timeout: 30000 });
  await page.locator('[data-path="/settings"]').waitFor();
  assert.deepEqual(await storedKeys(), ['encrypt', 'secrets', 'sync_config', 'user_config']);
  const user = await page.evaluate(() => JSON.parse(localStorage.getItem('_zemo_storage_user_config')));
  assert.deepEqual(user, { passwordHint: 'the new hint' });

  await page.reload();
  await page.locator('#passwordInput').waitFor();
  await page.locator('#passwordInput').focus();
  await page.keyboard.type(PASSWORD);
  await page.keyboard.press('Enter');
  await page.locator('#invalidPassword').waitFor();
  await typeInto('#passwordInput', NEW_PASSWORD);
  await page.keyboard.press('Enter');
  await page.getByTestId('token-grid').waitFor({ timeout: 20000 });
  for (const [name] of TOKENS) {
    assert.equal(await cardNamed(page, name).count(), 1, name);
  }
  assert.deepEqual(app.errors, []);
});
