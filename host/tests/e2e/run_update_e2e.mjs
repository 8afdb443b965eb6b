// The desktop app updating itself against a local HTTPS feed, under Xvfb:
// `node run_update_e2e.mjs <host binary> <the same host built as the next release>`.
// The app runs from a bundle folder at 2.1.1; the feed offers 2.1.2, signed with the test's own key.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { makeWorkspace, resultOf, runHostWithRestart } from './e2e_support.mjs';
import { makeBundle, makeSigningKey, packageBundle, startFeedServer } from './update_feed.mjs';

const [host, nextHost] = process.argv.slice(2);
if (!host || !nextHost) {
  console.error('usage: node run_update_e2e.mjs <host binary> <next release host binary>');
  process.exit(2);
}

const workspace = makeWorkspace();
const feedRoot = join(workspace.root, 'feed');
let server;
let key;
let nextRelease;
let olderRelease;

before(async () => {
  server = await startFeedServer(feedRoot);
  key = makeSigningKey(join(workspace.root, 'keys'));
  // The download is throttled so that its progress can be watched.
  const urlBase = server.url('/throttled');
  nextRelease = packageBundle(makeBundle(join(workspace.root, 'next'), nextHost, '2.1.2'), {
    key,
    out: join(feedRoot, 'next'),
    urlBase: `${urlBase}/next`,
  });
  olderRelease = packageBundle(makeBundle(join(workspace.root, 'older'), host, '2.1.0'), {
    key,
    out: join(feedRoot, 'older'),
    urlBase: `${urlBase}/older`,
  });
});

after(async () => {
  await server?.close();
  workspace.remove();
});

let runs = 0;
/** A fresh installed bundle at 2.1.1, the feed answering `manifest`, and one run of the app from the bundle. */
async function runInstalledApp(manifest, name, { unwritable = false, elevation } = {}) {
  runs += 1;
  writeFileSync(join(feedRoot, `latest-${runs}.json`), JSON.stringify(manifest));
  const parent = join(workspace.root, `opt-${runs}`);
  const bundle = makeBundle(join(parent, 'ZEMO'), host, '2.1.1');
  if (unwritable) {
    // Not even root may change the folder that holds the bundle: the app must ask for the administrator.
    writeFileSync(join(bundle, 'zemo-update-installer'), '#!/bin/sh\nexit 1\n');
    chmodSync(join(bundle, 'zemo-update-installer'), 0o755);
    execFileSync('chattr', ['+i', parent]);
  }
  const run = await runHostWithRestart(join(bundle, 'zemo'), workspace, {
    hostArgs: ['-d', join(workspace.root, `data-${runs}`)],
    driverArgs: {
      scenario: 'update',
      installedVersion: '2.1.1',
      snapshot: join(workspace.root, `${name}.png`),
    },
    extraEnv: {
      ZEMO_E2E_UPDATER: JSON.stringify({
        endpoints: [server.url(`/files/latest-${runs}.json`)],
        pubkey: key.setting,
        ...(elevation ? { elevation } : {}),
      }),
      ZEMO_E2E_UPDATE_CA: server.cert,
    },
  }).finally(() => {
    if (unwritable) execFileSync('chattr', ['-i', parent]);
  });
  const described = JSON.parse(readFileSync(join(bundle, 'bundle.json'), 'utf8'));
  return { run, bundle, described, beside: readdirSync(parent) };
}

test('the app offers the newer signed release, shows its progress, installs it and restarts into it', async () => {
  const { run, bundle, described, beside } = await runInstalledApp(nextRelease.manifest, 'update-progress');
  const result = resultOf(run);
  assert.equal(run.status, 0, 'the first instance exits 0 for the restart');
  assert.equal(result.version, '2.1.2', 'the restarted instance runs the new version');
  assert.equal(result.checkAfter, null, 'nothing newer is offered to 2.1.2');

  const progress = run.reports.filter((report) => !report.done);
  assert.ok(progress.length > 0, 'the progress dialog was seen');
  assert.equal(progress[0].offered, 'New version available: 2.1.2');
  assert.ok(progress[0].confirmText.includes('You are ready to update to new ZEMO version 2.1.2.'));
  const values = progress.map((report) => report.progress.value);
  assert.ok(
    values.some((value) => value > 0 && value < 100),
    `the download's progress was shown: ${values}`,
  );
  assert.deepEqual(
    values,
    [...values].sort((a, b) => a - b),
    'the bar only moves forward',
  );
  assert.ok(progress.some((report) => report.progress.operation === 'Download in progress...'));

  assert.equal(described.version, '2.1.2');
  assert.ok(readFileSync(join(bundle, 'zemo')).equals(readFileSync(join(workspace.root, 'next', 'zemo'))));
  assert.deepEqual(beside, ['ZEMO'], 'no staging or old copy is left next to the bundle');
  console.log(`# update: ${values.length} progress steps seen, restarted into ${result.version}`);
});

const refusals = [
  {
    name: 'a package with a flipped byte',
    manifest: () => {
      const tampered = join(feedRoot, 'next', 'tampered.tar.gz');
      const bytes = readFileSync(nextRelease.package);
      bytes[Math.floor(bytes.length / 2)] ^= 0x01;
      writeFileSync(tampered, bytes);
      const entry = Object.values(nextRelease.manifest.platforms)[0];
      return {
        ...nextRelease.manifest,
        platforms: { 'linux-x86_64-folder': { ...entry, url: server.url('/files/next/tampered.tar.gz') } },
      };
    },
    error: 'The signature verification failed',
  },
  {
    name: 'an older signed package under a newer manifest',
    manifest: () => ({ ...olderRelease.manifest, version: '2.1.2' }),
    error: 'The update package holds version 2.1.0, not the announced 2.1.2',
  },
];

for (const refusal of refusals) {
  test(`${refusal.name} is refused and the old version keeps working`, async () => {
    const { run, bundle, described, beside } = await runInstalledApp(refusal.manifest(), 'update-refused');
    const result = resultOf(run);
    assert.equal(run.status, 0);
    assert.equal(result.version, '2.1.1', 'no restart: the old version still runs');
    assert.equal(result.error, `(${refusal.error})`);
    assert.ok(result.offeredAgain, 'after Close the release is offered again');
    assert.equal(described.version, '2.1.1');
    assert.ok(readFileSync(join(bundle, 'zemo')).equals(readFileSync(join(workspace.root, 'older', 'zemo'))));
    assert.deepEqual(beside, ['ZEMO']);
  });
}

/** Whether this machine lets root make a folder immutable (chattr +i needs the file system's support). */
function canMakeImmutable() {
  try {
    const probe = join(workspace.root, 'immutable-probe');
    execFileSync('mkdir', ['-p', probe]);
    execFileSync('chattr', ['+i', probe], { stdio: 'ignore' });
    execFileSync('chattr', ['-i', probe], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

test('a bundle that may not be written asks the administrator; a dismissed prompt keeps the old version and says so', async (t) => {
  if (!canMakeImmutable()) {
    t.skip('chattr +i is not available here');
    return;
  }
  // Stands in for pkexec: the administrator dismisses the prompt.
  const standIn = join(workspace.root, 'stand-in-pkexec');
  writeFileSync(standIn, '#!/bin/sh\ncat >/dev/null\nexit 126\n');
  chmodSync(standIn, 0o755);
  const { run, described, beside } = await runInstalledApp(nextRelease.manifest, 'update-prompt-dismissed', {
    unwritable: true,
    elevation: [standIn],
  });
  const result = resultOf(run);
  assert.equal(run.status, 0);
  assert.equal(result.version, '2.1.1', 'no restart: the old version still runs');
  assert.equal(
    result.error,
    "(Failed to move the new app into place: the administrator's password was not given, so the installed version stays)",
  );
  assert.ok(result.offeredAgain, 'after Close the release is offered again');
  assert.equal(described.version, '2.1.1');
  assert.deepEqual(beside, ['ZEMO']);
});
