// One instance per data folder, and what a killed instance leaves behind, with the real host under Xvfb:
// `node instance_e2e.mjs <host binary>`.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';
import {
  NO_SESSION_BUS,
  STORAGE_FOLDER,
  makeWorkspace,
  onDisplay,
  resultOf,
  runHost,
  runHostWithRestart,
  startDisplay,
  startSessionBus,
} from './e2e_support.mjs';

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

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Polls `probe` until it gives a value; fails after `timeoutMs` saying what was awaited. */
async function until(what, probe, timeoutMs = 60000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

/** The ids of the visible windows titled "ZEMO" on `display` (the main window and any message window). */
function zemoWindows(display) {
  try {
    return onDisplay(display, 'xdotool', 'search', '--onlyvisible', '--name', '^ZEMO$').split('\n').filter(Boolean);
  } catch {
    return []; // none
  }
}

/**
 * Finds the message window (a ZEMO window other than `others`) and presses `key` on it, as the user closing it
 * from the keyboard. The window found can be gone by the time the key is sent (seen on a busy machine): it is
 * looked for again while the start that shows it still runs. Fails if that start ends before a key reached it.
 * The press and the release go apart: a press that closes the window leaves the release no window to reach.
 */
async function closeMessageWindow(display, running, key, { others = [], snapshot } = {}) {
  let ended = false;
  void running.then(() => {
    ended = true;
  });
  for (const end = Date.now() + 60000; ; ) {
    const message = zemoWindows(display).find((id) => !others.includes(id));
    let pressed = false;
    if (message) {
      try {
        if (snapshot) {
          onDisplay(display, 'import', '-window', message, snapshot);
        }
        onDisplay(display, 'xdotool', 'windowfocus', '--sync', message);
        onDisplay(display, 'xdotool', 'keydown', '--window', message, key);
        pressed = true;
      } catch {
        // gone between the search and the key: look again
      }
    }
    if (pressed) {
      try {
        onDisplay(display, 'xdotool', 'keyup', '--window', message, key);
      } catch {
        // the press closed it
      }
      return;
    }
    assert.ok(!ended, 'the start ended before its message window was closed');
    assert.ok(Date.now() < end, 'timed out waiting for the message window');
    await sleep(100);
  }
}

/**
 * Starts a first instance on `dataDir` on a shared display; resolves once its vault is open with { run }, the
 * promise of its end (wrapped, or awaiting this would wait for the end).
 */
async function holdingInstance(display, dataDir, release, extraEnv = {}) {
  let firstReady;
  const ready = new Promise((resolve) => (firstReady = resolve));
  const run = runHost(host, workspace, {
    hostArgs: ['-d', dataDir],
    driverArgs: { scenario: 'hold', release },
    onReport: (report) => report.ready && firstReady(),
    timeoutMs: 120000,
    display,
    extraEnv,
  });
  // A first instance that ends before its vault is open fails the test instead of leaving it waiting.
  const endedFirst = run.then((outcome) => {
    throw new Error(`the first instance ended before its vault was open:\n${outcome.stdout}\n${outcome.stderr}`);
  });
  endedFirst.catch(() => undefined);
  await Promise.race([ready, endedFirst]);
  return { run };
}

async function releaseHolder({ run }, dataDir, release) {
  mkdirSync(release);
  const firstRun = await run;
  assert.deepEqual(resultOf(firstRun), { held: true });
  assert.equal(firstRun.status, 0);
  assert.deepEqual(firstRun.report.errors, []);
  assert.ok(!existsSync(join(dataDir, '.zemo.lock')), 'the lock file goes with the instance');
}

test('without a session bus, a second start on a folder in use shows why in a message window, then exits 101', async (t) => {
  const display = await startDisplay();
  t.after(display.stop);
  const dataDir = join(workspace.root, 'shared');
  const release = join(dataDir, 'release');
  const first = await holdingInstance(display.number, dataDir, release, NO_SESSION_BUS);
  const [mainWindow] = await until('the first window', () => zemoWindows(display.number)[0] && zemoWindows(display.number));

  const second = runHost(host, workspace, {
    hostArgs: ['--data-dir', dataDir],
    driverArgs: { scenario: 'hold', release },
    timeoutMs: 60000,
    display: display.number,
    extraEnv: NO_SESSION_BUS,
  });
  await closeMessageWindow(display.number, second, 'Escape', {
    others: [mainWindow],
    snapshot: process.env.ZEMO_E2E_SNAPSHOT ?? join(workspace.root, 'in-use.png'),
  });
  const refused = await second;
  assert.equal(refused.timedOut, false, 'closing the message window ends the start');
  assert.equal(refused.status, 101);
  assert.ok(refused.stderr.includes(`${IN_USE}${dataDir}`), refused.stderr);
  assert.equal(refused.report, null, 'the second start never ran the page');
  assert.deepEqual(zemoWindows(display.number), [mainWindow]);

  await releaseHolder(first, dataDir, release);
});

test('with a session bus, a second start on a folder in use brings the running window forward instead', async (t) => {
  const display = await startDisplay();
  t.after(display.stop);
  const bus = await startSessionBus();
  t.after(bus.stop);
  const manager = spawn('openbox', [], { env: { ...process.env, DISPLAY: `:${display.number}` }, stdio: 'ignore' });
  t.after(() => manager.kill('SIGKILL'));
  const busEnv = { DBUS_SESSION_BUS_ADDRESS: bus.address };
  const dataDir = join(workspace.root, 'forward');
  const release = join(dataDir, 'release');
  const first = await holdingInstance(display.number, dataDir, release, busEnv);
  const [mainWindow] = await until('the first window', () => zemoWindows(display.number)[0] && zemoWindows(display.number));
  // Another instance on another folder is another application: it starts beside the first.
  const otherDir = join(workspace.root, 'other');
  const other = await holdingInstance(display.number, otherDir, join(otherDir, 'release'), busEnv);

  onDisplay(display.number, 'xdotool', 'windowminimize', '--sync', mainWindow);
  await until('the window out of sight', () => !zemoWindows(display.number).includes(mainWindow));
  const second = await runHost(host, workspace, {
    hostArgs: ['-d', dataDir],
    driverArgs: { scenario: 'hold', release },
    timeoutMs: 60000,
    display: display.number,
    extraEnv: busEnv,
  });
  assert.equal(second.timedOut, false);
  assert.equal(second.status, 101);
  assert.ok(second.stderr.includes(`${IN_USE}${dataDir}`), second.stderr);
  assert.equal(second.report, null, 'the second start never ran the page');
  await until('the running window back in sight', () => zemoWindows(display.number).includes(mainWindow));
  assert.equal(zemoWindows(display.number).length, 2, 'no message window; the other folder\'s window stays');

  await releaseHolder(first, dataDir, release);
  await releaseHolder(other, otherDir, join(otherDir, 'release'));
});

test('a data folder that cannot be made shows why in a message window, then exits 101', async (t) => {
  const display = await startDisplay();
  t.after(display.stop);
  const blocker = join(workspace.root, 'a-file');
  writeFileSync(blocker, '');
  const refused = runHost(host, workspace, {
    hostArgs: ['-d', join(blocker, 'data')],
    driverArgs: { scenario: 'hold', release: blocker },
    timeoutMs: 60000,
    display: display.number,
  });
  await closeMessageWindow(display.number, refused, 'Return');
  const run = await refused;
  assert.equal(run.timedOut, false);
  assert.equal(run.status, 101);
  assert.ok(run.stderr.includes(`cannot take the lock of the data folder ${join(blocker, 'data')}: Not a directory`), run.stderr);
  assert.equal(run.report, null);
});

test('each data folder keeps its own preferences', async () => {
  const chosen = join(workspace.root, 'dark');
  const fresh = join(workspace.root, 'fresh');
  const choose = await runHost(host, workspace, {
    hostArgs: ['-d', chosen],
    driverArgs: { scenario: 'preferences', phase: 'choose' },
  });
  assert.match(resultOf(choose).look, /\bqv-darker\b/);
  const other = await runHost(host, workspace, { hostArgs: ['-d', fresh], driverArgs: { scenario: 'preferences' } });
  assert.doesNotMatch(resultOf(other).look, /\bqv-darker\b/, 'a new folder starts with the default look');
  const again = await runHost(host, workspace, { hostArgs: ['-d', chosen], driverArgs: { scenario: 'preferences' } });
  assert.match(resultOf(again).look, /\bqv-darker\b/, 'the first folder keeps its choice');
  assert.ok(!existsSync(join(workspace.defaultDataDir, 'webview')), 'the default folder\'s storage is untouched');
});

for (const bus of [false, true]) {
  test(`a restart hands the folder to the new instance, though the old one is slow to end (session bus: ${bus})`, async (t) => {
    const dataDir = join(workspace.root, `restarted-${bus}`);
    let busEnv = NO_SESSION_BUS;
    if (bus) {
      // The old instance still holds the folder's name on the bus as the new one registers.
      const daemon = await startSessionBus();
      t.after(daemon.stop);
      busEnv = { DBUS_SESSION_BUS_ADDRESS: daemon.address };
    }
    const run = await runHostWithRestart(host, workspace, {
      hostArgs: ['-d', dataDir],
      driverArgs: { scenario: 'restart', marker: join(dataDir, 'restarted-once') },
      extraEnv: { ZEMO_E2E_EXIT_DELAY_MS: '1500', ...busEnv },
    });
    assert.deepEqual(resultOf(run), { restarted: true });
    assert.equal(run.status, 0);
    assert.ok(!run.stderr.includes(IN_USE), run.stderr);
    assert.ok(!existsSync(join(dataDir, '.zemo.lock')));
  });
}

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
