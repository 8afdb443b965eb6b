// Backups and migration QR codes in the real host under Xvfb: `node backup_e2e.mjs <host binary>`. The save panel
// and the web view's file chooser are the e2e host's scripted ones; the file write and read are the real host's.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { base32Bytes, decodeMigrationLink } from '../../../frontend/tests/browser/migration-support.mjs';
import { PASSWORD, STORAGE_FOLDER, makeWorkspace, resultOf, runHost } from './e2e_support.mjs';

const host = process.argv[2];
const workspace = makeWorkspace();
after(() => workspace.remove());

const ACCOUNTS = [
  { name: 'Example Mail', key: 'JBSWY3DPEHPK3PXP' },
  { name: 'Bank <b>one</b>', key: 'GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ' },
];
const backupPath = join(workspace.root, 'saved', 'my backup.zemo.txt');
const linesTagged = (run, tag) =>
  run.stdout
    .split('\n')
    .filter((line) => line.startsWith(`${tag} `))
    .map((line) => JSON.parse(line.slice(tag.length + 1)));
const storedVault = (dataDir) => readFileSync(join(dataDir, STORAGE_FOLDER, 'secrets.txt'), 'utf8');

function assertNoClearSecrets(text, where) {
  for (const { name, key } of ACCOUNTS) {
    for (const clear of [name, key, key.toLowerCase(), Buffer.from(base32Bytes(key)).toString('base64')]) {
      assert.ok(!text.includes(clear), `${where} holds ${clear} in clear`);
    }
  }
  assert.ok(!text.includes(PASSWORD), `${where} holds the password`);
}

test('export: a cancelled panel says nothing, a chosen path gets the file, a failed write says so', async () => {
  mkdirSync(join(workspace.root, 'saved'));
  const snapshot = join(workspace.root, 'qr.png');
  const run = await runHost(host, workspace, {
    hostArgs: ['-d', join(workspace.root, 'first')],
    driverArgs: { scenario: 'backup', phase: 'export', accounts: ACCOUNTS, exports: 3, snapshot },
    extraEnv: {
      ZEMO_E2E_SAVE_ANSWERS: JSON.stringify([null, backupPath, join(workspace.root, 'no such folder', 'x.txt')]),
    },
  });
  const result = resultOf(run);
  assert.deepEqual(result.toasts, [
    [],
    ['Exported 2 secret keys'],
    ['Export was canceled, or an error occurred during export.'],
  ]);
  const requests = linesTagged(run, 'ZEMO-E2E-SAVE-DIALOG');
  assert.equal(requests.length, 3);
  for (const request of requests) {
    assert.match(request.proposedName, /^\d{4}(-\d\d){5}-keys-export\.v4\.zemo\.txt$/);
    assert.equal(request.title, request.proposedName);
    assert.deepEqual(request.filters, [{ name: 'ZEMO export files', extensions: ['txt'] }]);
  }
  const text = readFileSync(backupPath, 'utf8');
  assert.equal(JSON.parse(text).state.config.length, ACCOUNTS.length);
  assertNoClearSecrets(text, 'the backup');
  assert.ok(!existsSync(join(workspace.root, 'no such folder')));

  // The QR page as the window shows it, read by a standard reader.
  assert.equal(result.pageLabel, '1 / 1');
  const link = execFileSync('zbarimg', ['--quiet', '--raw', snapshot], { stdio: ['ignore', 'pipe', 'ignore'] })
    .toString()
    .trim();
  assert.deepEqual(
    decodeMigrationLink(link).map(({ name, secret }) => ({ name, secret: Buffer.from(secret).toString('hex') })),
    // In the list's order: by name.
    [...ACCOUNTS]
      .sort((a, b) => a.name.localeCompare(b.name))
      .map(({ name, key }) => ({ name, secret: Buffer.from(base32Bytes(key)).toString('hex') })),
  );
  assert.deepEqual(run.report.errors, []);
});

const importScenarios = [
  ['another data folder with the same password imports the file', PASSWORD, undefined],
  ['a folder under another password opens it with the password it was made under', 'a newer password here', PASSWORD],
];
for (const [index, [title, password, earlierPassword]] of importScenarios.entries()) {
  test(title, async () => {
    assert.ok(existsSync(backupPath), 'the export test wrote the backup');
    const dataDir = join(workspace.root, `import-${index}`);
    const run = await runHost(host, workspace, {
      hostArgs: ['-d', dataDir],
      driverArgs: { scenario: 'backup', phase: 'import', password, earlierPassword },
      extraEnv: { ZEMO_E2E_OPEN_ANSWERS: JSON.stringify([backupPath]) },
    });
    const result = resultOf(run);
    assert.match(result.question, /2 record\(s\) found in the file you selected\./);
    assert.deepEqual([...result.names].sort(), ACCOUNTS.map((account) => account.name).sort());
    assert.deepEqual(linesTagged(run, 'ZEMO-E2E-FILE-CHOOSER'), [{ mimeTypes: ['text/plain'], multiple: false }]);
    assertNoClearSecrets(storedVault(dataDir), 'the imported vault');
    assert.deepEqual(run.report.errors, []);
  });
}
