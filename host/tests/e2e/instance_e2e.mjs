// One instance per data folder, and what a killed instance leaves behind, with the real host under Xvfb:
// `node instance_e2e.mjs <host binary>`.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { STORAGE_FOLDER, makeWorkspace, resultOf, runHost, runHostWithRestart } from './e2e_support.mjs';

const [host] = process.argv.slice(2);
if (!host) {
  console.error('usage: node instance_e2e.mjs <host binary>');
  process.exit(2);
}
const workspace = makeWorkspace();
after(() => workspace.remove());

const IN_USE = 'another ZEMO is already running with the data folder ';
// The writer's temporaries: "." + target + "." + 12 lower-case hex digits + ".tmp".
const TEMPORARY = /^\..+\.[0-9a-f]{12}\.tmp$/;

test('a second start on the same folder says so and exits non-zero while the first keeps running', async () => {
  const dataDir = join(workspace.root, 'shared');
  const release = join(dataDir, 'release');
  let firstReady;
  const ready = new Promise((resolve) => (firstReady = resolve));
  const first = runHost(host, workspace, {
    hostArgs: ['-d', dataDir],
    driverArgs: { scenario: 'hold', release },
    onReport: (report) => report.ready && firstReady(),
  });
  await ready;

  const second = await runHost(host, workspace, {
    hostArgs: ['--data-dir', dataDir],
    driverArgs: { scenario: 'hold', release },
    timeoutMs: 30000,
  });
  assert.equal(second.timedOut, false);
  assert.notEqual(second.status, 0);
  assert.ok(second.stderr.includes(`${IN_USE}${dataDir}`), second.stderr);
  assert.equal(second.report, null, 'the second start never ran the page');

  mkdirSync(release);
  const firstRun = await first;
  assert.deepEqual(resultOf(firstRun), { held: true });
  assert.equal(firstRun.status, 0);
  assert.deepEqual(firstRun.report.errors, []);
  assert.ok(!existsSync(join(dataDir, '.zemo.lock')), 'the lock file goes with the instance');
});

test('a restart hands the folder to the new instance, though the old one is slow to end', async () => {
  const dataDir = join(workspace.root, 'restarted');
  const run = await runHostWithRestart(host, workspace, {
    hostArgs: ['-d', dataDir],
    driverArgs: { scenario: 'restart', marker: join(dataDir, 'restarted-once') },
    extraEnv: { ZEMO_E2E_EXIT_DELAY_MS: '1500' },
  });
  assert.deepEqual(resultOf(run), { restarted: true });
  assert.equal(run.status, 0);
  assert.ok(!run.stderr.includes(IN_USE), run.stderr);
  assert.ok(!existsSync(join(dataDir, '.zemo.lock')));
});

test('a kill during saves leaves no temporaries after the next start, and only those go', async () => {
  const dataDir = join(workspace.root, 'killed');
  const storage = join(dataDir, STORAGE_FOLDER);
  const killed = await runHost(host, workspace, {
    hostArgs: ['-d', dataDir],
    driverArgs: { scenario: 'churn' },
    onReport: (report, kill) => report.saving && setTimeout(kill, 300 + Math.random() * 700),
  });
  assert.equal(killed.status, null, 'the host was killed');
  const leftByKill = readdirSync(storage).filter((name) => TEMPORARY.test(name));

  // A complete older copy of the vault, as a kill after the last byte but before the rename leaves it, and
  // names the clean-up must not touch.
  const outside = join(workspace.root, 'outside.txt');
  writeFileSync(outside, 'outside');
  writeFileSync(join(storage, '.secrets.txt.0123456789ab.tmp'), readFileSync(join(storage, 'secrets.txt')));
  const kept = {
    '.secrets.txt.0123456789AB.tmp': 'upper-case digits',
    '.secrets.txt.0123456789ab.tmp.bak': 'a copy of the user',
    'notes.tmp': 'the user',
  };
  for (const [name, text] of Object.entries(kept)) {
    writeFileSync(join(storage, name), text);
  }
  symlinkSync(outside, join(storage, '.user_config.txt.aaaaaaaaaaaa.tmp'));
  mkdirSync(join(storage, '.encrypt.txt.bbbbbbbbbbbb.tmp'));

  const reopened = await runHost(host, workspace, { hostArgs: ['-d', dataDir], driverArgs: { scenario: 'reopen' } });
  const result = resultOf(reopened);
  assert.ok(result.names.includes('Churn 0'), `the tokens saved before the kill are listed: ${result.names}`);
  const count = leftByKill.length + 1;
  assert.ok(
    reopened.stderr.includes(`removed ${count} stale temporary file${count === 1 ? '' : 's'} from ${storage}`),
    reopened.stderr,
  );
  assert.deepEqual(
    readdirSync(storage)
      .filter((name) => TEMPORARY.test(name))
      .sort(),
    ['.encrypt.txt.bbbbbbbbbbbb.tmp', '.user_config.txt.aaaaaaaaaaaa.tmp'],
    'only the link and the folder are left of that pattern',
  );
  for (const [name, text] of Object.entries(kept)) {
    assert.equal(readFileSync(join(storage, name), 'utf8'), text);
  }
  assert.equal(readFileSync(outside, 'utf8'), 'outside');
  console.log(`# instance: ${leftByKill.length} temporaries left by the kill, ${result.names.length} tokens kept`);
});
