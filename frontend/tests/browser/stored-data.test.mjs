// Damaged and planted stored data on platform "web", with the real cryptography: a record whose envelope does not
// open shows as damaged and is kept as stored, a record stored in clear is never listed, a damaged witness leaves
// the decision to the vault, a damaged vault behind the right password shows the damaged-data text, a missing token
// file is reported and replaced only when the user goes on, and a damaged sync configuration is left untouched.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { openApp } from './harness.mjs';
import { addToken, cardNamed, createVault, listShown, PASSWORD } from './list-support.mjs';

const SECRETS = '_zemo_storage_secrets';
const SYNC_CONFIG = '_zemo_storage_sync_config';
const WITNESS = '_zemo_storage_encrypt';
const DAMAGED_TEXT = 'Unreadable code: its stored data is damaged';
let app;
let page;

before(async () => {
  app = await openApp();
  page = await app.context.newPage();
  page.on('pageerror', (error) => app.errors.push(error));
  await page.goto(app.url + '/');
  await createVault(page);
  await addToken(page, 'Alpha', 'JBSWY3DPEHPK3PXP');
  await addToken(page, 'Beta', 'GEZDGNBVGY3TQOJQ');
});

after(() => app?.close());

const stored = (key) => page.evaluate((name) => localStorage.getItem(name), key);
const store = (key, text) => page.evaluate(([name, value]) => localStorage.setItem(name, value), [key, text]);

/** The same base64 text with its first character changed. */
const flipFirst = (text) => (text[0] === 'A' ? 'B' : 'A') + text.slice(1);

async function unlockAfterReload(password = PASSWORD) {
  await page.reload();
  await typePassword(password);
}

async function typePassword(password) {
  await page.locator('#passwordInput').click();
  await page.keyboard.press('Control+A');
  await page.keyboard.type(password);
  await page.keyboard.press('Enter');
}

test('a record that does not open is shown as damaged and kept as stored; one stored in clear is never listed', async () => {
  const vault = JSON.parse(await stored(SECRETS));
  const beta = vault.config[1];
  const envelope = JSON.parse(beta.__encrypted);
  envelope.encryptedB64 = flipFirst(envelope.encryptedB64);
  beta.__encrypted = JSON.stringify(envelope);
  vault.config.push({
    ...vault.config[0],
    id: '00000000-0000-4000-8000-00000000abcd',
    __encrypted: undefined,
    __decrypted: { name: 'Planted', key: 'MFRGGZDFMZTWQ2LK', group: 'default', icon: '', iconName: '' },
  });
  await store(SECRETS, JSON.stringify(vault));

  await unlockAfterReload();
  await page.getByTestId('token-grid').waitFor();
  await page.getByText(DAMAGED_TEXT).first().waitFor();
  assert.equal(await page.getByText(DAMAGED_TEXT).count(), 2);
  assert.equal(await page.getByText('Planted').count(), 0);
  assert.match(await cardNamed(page, 'Alpha').getByTestId('token-code').innerText(), /^\d{3} \d{3}$/);
  if (process.env.ZEMO_SCREENSHOT) {
    await page.screenshot({ path: process.env.ZEMO_SCREENSHOT });
  }

  // The next save keeps the damaged record's envelope byte for byte and never encrypts the planted text.
  await addToken(page, 'Gamma', 'MFRGGZDFMZTWQ2LK');
  const saved = JSON.parse(await stored(SECRETS));
  assert.equal(saved.config.length, 4);
  assert.equal(saved.config.find((record) => record.id === beta.id).__encrypted, beta.__encrypted);
  const planted = saved.config.find((record) => record.id === '00000000-0000-4000-8000-00000000abcd');
  assert.equal(planted.__encrypted, undefined);
  assert.ok(!JSON.stringify(saved).includes('Planted'));
  assert.deepEqual(app.errors, []);
});

test('a damaged sync configuration is left untouched, sync stays off, and the user is told', async () => {
  const damaged = '{"enabled":true,"clientId":"01j9';
  await store(SYNC_CONFIG, damaged);
  await unlockAfterReload();
  await page.getByTestId('token-grid').waitFor();
  await page.getByText('The synchronization settings cannot be read').waitFor();
  await addToken(page, 'Delta', 'JBSWY3DPEHPK3PXP');
  assert.ok(await cardNamed(page, 'Delta').count());
  assert.equal(await stored(SYNC_CONFIG), damaged);
});

test('a damaged witness: a wrong password is refused, the one the vault opens with unlocks and writes it again', async () => {
  const witness = JSON.parse(await stored(WITNESS));
  const envelope = JSON.parse(witness.__encrypted);
  witness.__encrypted = JSON.stringify({ ...envelope, encryptedB64: flipFirst(envelope.encryptedB64) });
  const damaged = JSON.stringify(witness);
  await store(WITNESS, damaged);

  await unlockAfterReload('not the password at all');
  await page.getByText('Unable to decrypt the stored codes with this password').waitFor();
  assert.equal(await page.locator('#dataDamaged').count(), 0);
  assert.equal(await stored(WITNESS), damaged);

  await typePassword(PASSWORD);
  await cardNamed(page, 'Alpha').waitFor();
  const rewritten = await stored(WITNESS);
  assert.notEqual(rewritten, damaged);
  // The next unlock checks the new witness.
  await unlockAfterReload();
  await cardNamed(page, 'Alpha').waitFor();
  assert.equal(await stored(WITNESS), rewritten);
});

test('the right password with a damaged vault shows the damaged-data text, not a wrong password', async () => {
  const vault = JSON.parse(await stored(SECRETS));
  vault.__encrypted = JSON.stringify({ ...JSON.parse(vault.__encrypted), encryptedB64: 'AAAA' });
  const text = JSON.stringify(vault);
  await store(SECRETS, text);
  await unlockAfterReload();
  await page.locator('#dataDamaged').waitFor();
  assert.equal(await page.locator('#invalidPassword').count(), 0);
  assert.equal(await stored(SECRETS), text);
});

test('a missing token file is reported, and nothing is written until the user goes on with an empty list', async () => {
  await page.evaluate((name) => localStorage.removeItem(name), SECRETS);
  await unlockAfterReload();
  await page.getByRole('alert').filter({ hasText: 'the file holding your tokens is missing' }).waitFor();
  assert.equal(await page.getByTestId('token-grid').count(), 0);
  assert.equal(await stored(SECRETS), null);
  if (process.env.ZEMO_SCREENSHOT_MISSING) {
    await page.screenshot({ path: process.env.ZEMO_SCREENSHOT_MISSING });
  }

  await page.getByRole('button', { name: 'Continue with an empty list' }).click();
  await listShown(page);
  assert.equal(await cardNamed(page, 'Alpha').count(), 0);
  assert.notEqual(await stored(SECRETS), null);
  // The empty vault is the one stored now: the next unlock opens it without a word.
  await unlockAfterReload();
  await listShown(page);
  assert.equal(await page.getByRole('alert').filter({ hasText: 'missing' }).count(), 0);
  assert.deepEqual(app.errors, []);
});
