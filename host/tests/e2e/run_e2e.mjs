// The real front end in the real host under Xvfb: `node run_e2e.mjs <storage|startup|tokens|sync|password> <host binary>`.
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { existsSync, mkdirSync, statSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';
import {
  PASSWORD,
  STORAGE_FOLDER,
  makeWorkspace,
  modesUnder,
  octal,
  referenceCode,
  resultOf,
  runHost,
} from './e2e_support.mjs';

const [scenario, host] = process.argv.slice(2);
const workspace = makeWorkspace();
after(() => workspace.remove());

const storageFiles = (dataDir) => octal(modesUnder(join(dataDir, STORAGE_FOLDER)));
const readStored = (dataDir, key) => readFileSync(join(dataDir, STORAGE_FOLDER, `${key}.txt`), 'utf8');
const consoleTexts = (run, level) =>
  run.report.console.filter((line) => line.level === level).map((line) => line.text);

const scenarios = {
  storage() {
    test('the page writes into the --data-dir folder and reads it back after a reload', async () => {
      const dataDir = join(workspace.root, 'data');
      const run = await runHost(host, workspace, {
        hostArgs: ['-d', dataDir],
        driverArgs: { scenario: 'storage' },
      });
      const result = resultOf(run);
      assert.equal(run.status, 0);
      // A new vault the first time; the reloaded page finds the witness it wrote and unlocks with it.
      assert.equal(result.title, 'Sign-in to ZEMO');
      assert.equal(result.titleAfterReload, 'Welcome back!');
      assert.ok(consoleTexts(run, 'log').includes(`Using custom data dir ${dataDir}`));
      assert.equal(octal(modesUnder(workspace.root))['data/'], '700');
      // Beside the vault, the web view's own storage (the preferences live there) and cache.
      assert.deepEqual(octal(modesUnder(dataDir)), {
        [`${STORAGE_FOLDER}/`]: '700',
        'webview/': '700',
        'webview-cache/': '700',
      });
      assert.deepEqual(storageFiles(dataDir), {
        'encrypt.txt': '600',
        'secrets.txt': '600',
        'sync_config.txt': '600',
        'user_config.txt': '600',
      });
      assert.ok(
        !existsSync(join(workspace.defaultDataDir, STORAGE_FOLDER)),
        'no storage in the default folder',
      );
      assert.deepEqual(run.report.errors, []);
    });

    test('a file of several megabytes reaches the page byte for byte', async () => {
      const dataDir = join(workspace.root, 'large');
      mkdirSync(dataDir, { recursive: true });
      const path = join(dataDir, 'large.txt');
      // Every byte value, not a multiple of the host's part size, with more than one part.
      const bytes = randomBytes(2 * 786432 + 5);
      writeFileSync(path, bytes);
      const run = await runHost(host, workspace, {
        hostArgs: ['-d', dataDir],
        driverArgs: { scenario: 'storage', phase: 'large', path },
      });
      const result = resultOf(run);
      assert.equal(result.size, bytes.length);
      assert.equal(result.sha256, createHash('sha256').update(bytes).digest('hex'));
    });

    test('a file of several megabytes with multi-byte characters is written byte for byte', async () => {
      const dataDir = join(workspace.root, 'large-write');
      const folder = join(dataDir, 'files');
      mkdirSync(folder, { recursive: true });
      const path = join(folder, 'large.txt');
      writeFileSync(path, 'the old content', { mode: 0o600 });
      // Several parts; the first ends between the two halves of a surrogate pair.
      const pieces = { pad: 1048575, unit: '🔑 é ключ 末 "x": ', repeat: 150000 };
      const run = await runHost(host, workspace, {
        hostArgs: ['-d', dataDir],
        driverArgs: { scenario: 'storage', phase: 'large-write', path, ...pieces },
      });
      const text = 'a'.repeat(pieces.pad) + pieces.unit.repeat(pieces.repeat);
      assert.equal(resultOf(run).length, text.length);
      const expected = Buffer.from(text, 'utf8');
      const written = readFileSync(path);
      assert.ok(expected.length > 3_000_000, `${expected.length} bytes`);
      assert.equal(written.length, expected.length);
      assert.ok(written.equals(expected), 'the bytes on disk are the text in UTF-8');
      assert.equal((statSync(path).mode & 0o777).toString(8), '600');
      assert.deepEqual(readdirSync(folder), ['large.txt'], 'no temporary is left beside it');
    });

    test('a relative -d with ".." is the folder it names from the working folder', async () => {
      const working = join(workspace.root, 'work', 'here');
      mkdirSync(working, { recursive: true });
      const run = await runHost(host, workspace, {
        hostArgs: ['-d', '../vault'],
        driverArgs: { scenario: 'storage', phase: 'default' },
        cwd: working,
      });
      resultOf(run);
      const meant = join(workspace.root, 'work', 'vault');
      assert.ok(consoleTexts(run, 'log').includes(`Using custom data dir ${meant}`), JSON.stringify(run.report.console));
      assert.ok(Object.keys(storageFiles(meant)).includes('encrypt.txt'), 'the vault is in the folder meant');
      assert.ok(!existsSync(join(working, 'vault')), 'nothing below the working folder');
      assert.deepEqual(run.report.errors, []);
    });

    test('-d given twice: the page logs the failure and uses the default folder', async () => {
      const first = join(workspace.root, 'first');
      const second = join(workspace.root, 'second');
      const run = await runHost(host, workspace, {
        hostArgs: ['-d', first, '-d', second],
        driverArgs: { scenario: 'storage', phase: 'default' },
      });
      const result = resultOf(run);
      assert.equal(result.title, 'Sign-in to ZEMO');
      const errors = consoleTexts(run, 'error');
      assert.ok(
        errors.some((text) => text.includes('--data-dir: At Most 1 required but received 2')),
        `the command-line failure is logged: ${JSON.stringify(run.report.console)}`,
      );
      assert.ok(consoleTexts(run, 'log').includes(`Using default data dir ${workspace.defaultDataDir}`));
      assert.ok(!existsSync(first) && !existsSync(second), 'neither given folder is used');
      assert.equal(octal(modesUnder(workspace.defaultDataDir))[`${STORAGE_FOLDER}/`], '700');
      // The application's own folder (WebKit's data lives in it too) is the user's alone.
      assert.equal((statSync(workspace.defaultDataDir).mode & 0o777).toString(8), '700');
      assert.equal(octal(modesUnder(workspace.defaultDataDir))['webview/'], '700');
      assert.deepEqual(storageFiles(workspace.defaultDataDir), {
        'encrypt.txt': '600',
        'secrets.txt': '600',
        'sync_config.txt': '600',
        'user_config.txt': '600',
      });
    });
  },

  startup() {
    const dataDir = join(workspace.root, 'data');
    const HINT = 'the usual <b>one</b>';

    test('first run: the password twice and a hint open the empty list; only the hint is stored in clear', async () => {
      const run = await runHost(host, workspace, {
        hostArgs: ['--data-dir', dataDir],
        driverArgs: { scenario: 'startup', phase: 'first', hint: HINT },
      });
      const result = resultOf(run);
      assert.equal(run.status, 0);
      assert.equal(result.title, 'Sign-in to ZEMO');
      assert.deepEqual(storageFiles(dataDir), {
        'encrypt.txt': '600',
        'secrets.txt': '600',
        'sync_config.txt': '600',
        'user_config.txt': '600',
      });
      assert.deepEqual(JSON.parse(readStored(dataDir, 'user_config')), { passwordHint: HINT });
      assert.match(JSON.parse(readStored(dataDir, 'sync_config')).clientId, /^[0-9a-z]{26}$/);
      for (const name of readdirSync(join(dataDir, STORAGE_FOLDER))) {
        const text = readFileSync(join(dataDir, STORAGE_FOLDER, name), 'utf8');
        assert.ok(!text.includes(PASSWORD), `${name} holds no password`);
        assert.ok(!text.includes('ZemoWitnessOk'), `${name} holds no clear witness`);
      }
      assert.deepEqual(run.report.errors, []);
    });

    test('a restarted host on the same folder refuses a wrong password, then unlocks with the right one', async () => {
      const run = await runHost(host, workspace, {
        hostArgs: ['--data-dir', dataDir],
        driverArgs: { scenario: 'startup', phase: 'again' },
      });
      const result = resultOf(run);
      assert.equal(run.status, 0);
      assert.equal(result.title, 'Welcome back!');
      assert.equal(result.listAfterWrong, false);
      const files = storageFiles(dataDir);
      // The unlock may write the (empty) vault; whatever it writes is private as well.
      assert.deepEqual(
        Object.keys(files).filter((name) => name !== 'secrets.txt'),
        ['encrypt.txt', 'sync_config.txt', 'user_config.txt'],
      );
      assert.ok(
        Object.values(files).every((mode) => mode === '600'),
        JSON.stringify(files),
      );
      assert.deepEqual(JSON.parse(readStored(dataDir, 'user_config')), { passwordHint: HINT });
      console.log(`e2e: files after the unlock: ${JSON.stringify(files)}`);
      assert.deepEqual(run.report.errors, []);
    });
  },

  tokens() {
    test('a token added by key shows the reference code, copies it, and is stored encrypted', async () => {
      const dataDir = join(workspace.root, 'data');
      const KEY = 'JBSWY3DPEHPK3PXP';
      const NAME = 'Example Mail';
      const snapshot = process.env.ZEMO_E2E_SNAPSHOT ?? join(workspace.root, 'list.png');
      const run = await runHost(host, workspace, {
        hostArgs: ['-d', dataDir],
        driverArgs: { scenario: 'tokens', key: KEY, name: NAME, snapshot },
      });
      const result = resultOf(run);
      assert.equal(result.name, NAME);
      // The code read between two clock readings matches the reference at one of them (a period may turn).
      const expected = new Set([referenceCode(KEY, result.before), referenceCode(KEY, result.after)]);
      assert.ok(expected.has(result.shown), `shown ${result.shown}, expected one of ${[...expected]}`);
      const copiedExpected = new Set([
        referenceCode(KEY, result.after),
        referenceCode(KEY, result.clickedAt),
      ]);
      assert.equal(result.clipboardError === null || result.clipboard !== null, true, result.clipboardError);
      assert.ok(
        copiedExpected.has(result.clipboard),
        `clipboard ${result.clipboard}, expected ${[...copiedExpected]}`,
      );

      const vault = readStored(dataDir, 'secrets');
      const rawKey = Buffer.from('48656c6c6f21deadbeef', 'hex');
      for (const clear of [
        NAME,
        KEY,
        KEY.toLowerCase(),
        rawKey.toString('base64'),
        rawKey.toString('hex'),
        'Hello!',
      ]) {
        assert.ok(!vault.includes(clear), `the vault file holds ${clear} in clear text`);
      }
      assert.equal(storageFiles(dataDir)['secrets.txt'], '600');
      assert.ok(existsSync(snapshot), 'the window picture is written');
      assert.deepEqual(run.report.errors, []);
    });
  },
  settings() {
    test('the about panel shows the -d folder; deleting all data leaves no file of the app in it', async () => {
      const dataDir = join(workspace.root, 'data');
      const run = await runHost(host, workspace, {
        hostArgs: ['-d', dataDir],
        driverArgs: {
          scenario: 'settings',
          name: 'Example Mail',
          key: 'JBSWY3DPEHPK3PXP',
          snapshot: process.env.ZEMO_E2E_SNAPSHOT ?? join(workspace.root, 'settings.png'),
        },
      });
      const result = resultOf(run);
      assert.equal(result.storageRow, dataDir);
      assert.equal(result.firstRun, true);
      // The fresh start makes its (empty) storage folder again; no file is left anywhere under the data folder
      // but the web view's own databases, which it keeps emptied (the local storage keys below).
      const files = readdirSync(dataDir, { recursive: true }).filter(
        (name) => !/^webview(-cache)?\//.test(name) && statSync(join(dataDir, name)).isFile(),
      );
      assert.deepEqual(files, []);
      assert.ok(existsSync(join(dataDir, STORAGE_FOLDER)), 'the first run set up its folder again');
      assert.deepEqual(result.localStorageKeys, []);
      assert.deepEqual(run.report.errors, []);
    });
  },
  lock() {
    test('the auto-lock ends the web process: the prompt comes back in a new one, as after a start', async () => {
      const dataDir = join(workspace.root, 'data');
      let before = null;
      const run = await runHost(host, workspace, {
        hostArgs: ['-d', dataDir],
        driverArgs: { scenario: 'autoLock', marker: join(dataDir, 'locked-once') },
        timeoutMs: 240000,
        onReport: (report) => {
          if (report.locking) before = report.webProcesses;
        },
      });
      const result = resultOf(run);
      assert.equal(run.status, 0);
      assert.equal(result.heading, 'Welcome back!');
      assert.equal(result.list, false);
      assert.equal(result.password, '');
      assert.equal(before?.length, 1, `the web process of the unlocked page: ${JSON.stringify(before)}`);
      assert.equal(result.webProcesses.length, 1, JSON.stringify(result.webProcesses));
      assert.notEqual(result.webProcesses[0], before[0], 'the unlocked page\'s web process is gone');
      assert.deepEqual(run.report.errors, []);
    });
  },
  sync() {
    test('two hosts with their own data folders sync a new token through the local server', async () => {
      const { makeAccessKey, startSyncServer } = await import('../../../frontend/tests/sync-server/server.mjs');
      const accessKey = makeAccessKey('desk1', 'user1');
      const server = await startSyncServer({ keys: [accessKey] });
      try {
        const other = makeWorkspace();
        after(() => other.remove());
        const common = { scenario: 'sync', syncRoot: server.root, accessKey, name: 'Desk Mail', key: 'JBSWY3DPEHPK3PXP' };
        const snapshot = process.env.ZEMO_E2E_SNAPSHOT ?? join(workspace.root, 'synced.png');
        const [adder, listener] = await Promise.all([
          runHost(host, workspace, {
            hostArgs: ['-d', join(workspace.root, 'a')],
            driverArgs: { ...common, role: 'adder' },
            timeoutMs: 110000,
          }),
          runHost(host, other, {
            hostArgs: ['-d', join(other.root, 'b')],
            driverArgs: { ...common, role: 'listener', snapshot },
            timeoutMs: 110000,
          }),
        ]);
        const added = resultOf(adder);
        const listed = resultOf(listener);
        assert.deepEqual(listed.names, ['Desk Mail']);
        const latency = listed.listedAt - added.savedFrom;
        console.log(`# desktop: add on A listed on B after ${latency} ms (add flow included)`);
        assert.ok(latency < 15000, `the token took ${latency} ms`);
        const uploads = server.requests.filter((entry) => entry.route === '/states' && entry.method === 'POST');
        assert.ok(uploads.length >= 1 && uploads.every((entry) => entry.status === 204));
        // The vault went up encrypted: the server never saw the name or the key.
        const stored = JSON.stringify(server.stateOf('desk1', 'user1').state);
        assert.ok(!stored.includes('Desk Mail') && !stored.includes('JBSWY3DPEHPK3PXP'));
        assert.deepEqual(adder.report.errors, []);
        assert.deepEqual(listener.report.errors, []);
      } finally {
        await server.close();
      }
    });
  },

  password() {
    const dataDir = join(workspace.root, 'data');
    const NEW_PASSWORD = 'a new passphrase, ünïcode';
    const TOKENS = [
      ['Alpha mail', 'JBSWY3DPEHPK3PXP'],
      ['Beta bank', 'GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ'],
    ];

    test('the password is changed in the host: every file is re-encrypted and no copy is left', async () => {
      const run = await runHost(host, workspace, {
        hostArgs: ['-d', dataDir],
        driverArgs: { scenario: 'password', phase: 'change', tokens: TOKENS, newPassword: NEW_PASSWORD },
        timeoutMs: 90000,
      });
      const result = resultOf(run);
      assert.equal(run.status, 0);
      assert.ok(
        result.toast.includes('New password has been applied to data on this device'),
        JSON.stringify(result.toast),
      );
      assert.deepEqual(storageFiles(dataDir), {
        'encrypt.txt': '600',
        'secrets.txt': '600',
        'sync_config.txt': '600',
        'user_config.txt': '600',
      });
      for (const name of readdirSync(join(dataDir, STORAGE_FOLDER))) {
        const text = readFileSync(join(dataDir, STORAGE_FOLDER, name), 'utf8');
        for (const secret of [PASSWORD, NEW_PASSWORD, ...TOKENS.flat()]) {
          assert.ok(!text.includes(secret), `${name} holds ${secret} in clear text`);
        }
      }
      assert.deepEqual(run.report.errors, []);
    });

    test('after a restart the old password is refused and the new one opens every token', async () => {
      const run = await runHost(host, workspace, {
        hostArgs: ['-d', dataDir],
        driverArgs: { scenario: 'password', phase: 'again', newPassword: NEW_PASSWORD },
      });
      const result = resultOf(run);
      assert.equal(run.status, 0);
      assert.equal(result.listAfterOld, false);
      assert.deepEqual([...result.names].sort(), TOKENS.map(([name]) => name).sort());
      assert.deepEqual(run.report.errors, []);
    });
  },
};

if (!scenarios[scenario] || !host) {
  console.error('usage: node run_e2e.mjs <storage|startup|tokens|sync|password|settings> <host binary>');
  process.exit(2);
}
scenarios[scenario]();
