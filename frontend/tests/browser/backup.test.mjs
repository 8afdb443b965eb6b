// Backups and migration QR codes on platform "web": an export downloaded and imported into another data folder
// (another origin) with the same password and with the password it was made under; the export pages' QR codes
// read back by a standard reader (zbarimg) to the accounts of the vault.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { openApp } from './harness.mjs';
import { PASSWORD, addToken, createVault } from './list-support.mjs';
import { base32Bytes, decodeMigrationLink } from './migration-support.mjs';

const folder = mkdtempSync(join(tmpdir(), 'zemo-backup-test-'));
const ACCOUNTS = Array.from({ length: 11 }, (_, index) => ({
  name: `Account ${String(index).padStart(2, '0')}`,
  key: ['JBSWY3DPEHPK3PXP', 'GEZDGNBVGY3TQOJQ', 'MFRGGZDFMZTWQ2LK'][index % 3] + 'A'.repeat(index % 4) + 'Q',
}));
let app;
let page;
let backupFile;

before(async () => {
  app = await openApp();
  page = await app.context.newPage();
  page.on('pageerror', (error) => app.errors.push(error));
  await page.goto(app.url + '/');
  await createVault(page);
  for (const account of ACCOUNTS) {
    await addToken(page, account.name, account.key);
  }
});

after(async () => {
  await app?.close();
  rmSync(folder, { recursive: true, force: true });
});

const goTo = (target, path) => target.evaluate((route) => window.zemoTestNavigate(route), path);
const toastWith = (target, text) => target.getByRole('status').filter({ hasText: text }).first();

test('the export downloads a file named by the local time, with every secret still encrypted', async () => {
  await goTo(page, '/testing/backup');
  const download = page.waitForEvent('download');
  await page.getByRole('button', { name: 'Backup/Export secret keys' }).click();
  const file = await download;
  assert.match(file.suggestedFilename(), /^\d{4}(-\d\d){5}-keys-export\.v4\.zemo\.txt$/);
  backupFile = join(folder, file.suggestedFilename());
  await file.saveAs(backupFile);
  await toastWith(page, 'Exported 11 secret keys').waitFor();
  const text = readFileSync(backupFile, 'utf8');
  for (const { name, key } of ACCOUNTS) {
    assert.ok(!text.includes(name) && !text.includes(key), `${name} or its key is in clear`);
    assert.ok(!text.includes(Buffer.from(base32Bytes(key)).toString('base64')));
  }
  assert.ok(!text.includes(PASSWORD));
  assert.equal(JSON.parse(text).state.config.length, ACCOUNTS.length);
});

/** A page of another origin: another data folder in the same browser. */
async function otherFolder(password) {
  const other = await app.context.newPage();
  other.on('pageerror', (error) => app.errors.push(error));
  await other.goto(app.url.replace('127.0.0.1', 'localhost') + '/');
  await other.locator('#passwordInput').fill(password);
  await other.locator('#passwordConfirmInput').fill(password);
  await other.locator('#passwordContinue').click();
  await other.locator('#passwordContinue').click();
  await other.getByTestId('empty-list').waitFor();
  return other;
}

async function chooseBackup(target) {
  await goTo(target, '/testing/backup');
  const chooser = target.waitForEvent('filechooser');
  await target.getByRole('button', { name: 'Import secret keys' }).click();
  await (await chooser).setFiles(backupFile);
}

async function confirmImport(target) {
  const dialog = target.getByRole('dialog');
  await dialog.getByText(`${ACCOUNTS.length} record(s) found in the file you selected.`).waitFor();
  await dialog.getByRole('button', { name: 'Import these records' }).click();
  await target.getByTestId('token-grid').waitFor();
  const names = await target.getByTestId('token-name').allInnerTexts();
  assert.deepEqual(
    names,
    ACCOUNTS.map((account) => account.name),
  );
}

test('another data folder with the same password imports the file after one confirmation', async () => {
  const other = await otherFolder(PASSWORD);
  await chooseBackup(other);
  await confirmImport(other);
  // The next test starts that folder afresh.
  await other.evaluate(() => localStorage.clear());
  await other.close();
});

test('after a password change the file opens with the password it was made under, typed on the password card', async () => {
  const other = await otherFolder('a different password');
  await chooseBackup(other);
  const dialog = other.getByRole('dialog');
  await dialog.getByText('This backup was made under another password').waitFor();
  await other.keyboard.type('a different password');
  await dialog.getByRole('button', { name: 'Confirm' }).click();
  await dialog.getByRole('alert').waitFor();
  assert.equal(await dialog.getByRole('alert').innerText(), 'This password is invalid. Please try again.');
  await other.locator('#password').press('Control+A');
  await other.keyboard.type(PASSWORD);
  await dialog.getByRole('button', { name: 'Confirm' }).click();
  await confirmImport(other);
  await other.close();
});

test('the QR pages read back, page by page, to the accounts of the vault', async () => {
  await goTo(page, '/testing/backup');
  await page.getByRole('button', { name: 'Export to Google Authenticator' }).click();
  await page.getByText('Ready to export codes to Google Authenticator QRCodes').waitFor();
  await page.getByRole('button', { name: 'Export to Google Authenticator' }).click();
  const box = page.getByTestId('export-qrcode');
  const read = [];
  for (const [index, label] of ['1 / 2', '2 / 2'].entries()) {
    await box.waitFor();
    assert.equal(await page.getByTestId('export-page-label').innerText(), label);
    // What the user sees, as a picture, through a standard reader.
    const picture = join(folder, `page-${index}.png`);
    await box.screenshot({ path: picture });
    const link = execFileSync('zbarimg', ['--quiet', '--raw', picture], {
      stdio: ['ignore', 'pipe', 'ignore'],
    })
      .toString()
      .trim();
    read.push(...decodeMigrationLink(link));
    if (index === 0) {
      assert.equal(
        await page.getByRole('button', { name: 'Previous' }).getAttribute('aria-disabled'),
        'true',
      );
      await page.getByRole('button', { name: 'Next' }).click();
    }
  }
  assert.equal(await page.getByRole('button', { name: 'Next' }).getAttribute('aria-disabled'), 'true');
  assert.deepEqual(
    read.map(({ name, secret }) => ({ name, secret: Buffer.from(secret).toString('hex') })),
    ACCOUNTS.map(({ name, key }) => ({ name, secret: Buffer.from(base32Bytes(key)).toString('hex') })),
  );
  assert.ok(read.every((account) => account.algorithm === 1 && account.digits === 1 && account.type === 2));
  assert.deepEqual(app.errors, []);
});
