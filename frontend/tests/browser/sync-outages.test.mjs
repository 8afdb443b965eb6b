// Synchronisation while the server cannot be reached or fails, as a user meets it: switching on without a network,
// a change made while uploads fail, and a key changed while offline. Two devices on platform "web" against the
// local sync server; their clocks are moved on to reach the retry timers.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { makeAccessKey } from '../sync-server/server.mjs';
import { addToken, typeInto } from './list-support.mjs';
import {
  goHome,
  listedNames,
  openSyncSettings,
  startTwoDevices,
  storedSyncConfig,
  switchSyncOn,
  waitForServer,
} from './sync-support.mjs';

const KEY = 'JBSWY3DPEHPK3PXP';
const UNREACHABLE = 'Cannot contact server';
const REJECTED = /rejected by the synchronization service/;
const accessKey = makeAccessKey('acct1', 'user1');
let rig;
let server;
let a;
let b;

before(async () => {
  rig = await startTwoDevices(accessKey);
  ({ server, a, b } = rig);
});

after(() => rig?.close());

const waitFor = (condition, what, timeout) => waitForServer(server, condition, what, timeout);

/** The text the sync switch is described by: its error when there is one, else its caption. */
function switchDescription(page) {
  return page.getByRole('group', { name: 'Enable Synchronization' }).evaluate((group) =>
    (group.getAttribute('aria-describedby') ?? '')
      .split(/\s+/)
      .map((id) => document.getElementById(id)?.textContent?.trim() ?? '')
      .join(' '),
  );
}

/** Each test starts from sync on, whatever an earlier one left. */
async function ensureSyncOn(device) {
  if ((await storedSyncConfig(device.page)).enabled !== true) {
    await switchSyncOn(device.page, accessKey);
    await goHome(device.page);
  }
}

const showsText = (page, text) =>
  page
    .getByText(text)
    .count()
    .then((n) => n > 0);

/**
 * Moves the device's clock on 10 s at a time, as long a user would wait, until the condition holds; a retry
 * armed a moment after a step is reached by the next one.
 */
async function waitOnDeviceClock(device, condition, what, steps = 8) {
  for (let step = 0; step < steps; step += 1) {
    if (await condition()) {
      return;
    }
    await device.page.clock.fastForward(10000);
    await waitFor(condition, what, 1500).catch(() => undefined);
  }
  assert.ok(await condition(), `${what}: ${JSON.stringify(server.requests.slice(-12))}`);
}

test('switching on without a network says the server cannot be contacted, not that the key was rejected', async () => {
  server.setMode('down');
  try {
    await openSyncSettings(a.page);
    await typeInto(a.page, a.page.locator('#key\\.key'), accessKey);
    await a.page.keyboard.press('Tab');
    await a.page.getByRole('radio', { name: 'Yes' }).check();
    await waitFor(async () => (await switchDescription(a.page)) === UNREACHABLE, 'the switch tells why');
    assert.equal(await showsText(a.page, REJECTED), false, 'the key is not called rejected');
    assert.equal(await a.page.getByRole('radio', { name: 'No' }).isChecked(), true);
    assert.notEqual((await storedSyncConfig(a.page)).enabled, true, 'sync is not stored on');
  } finally {
    server.setMode('normal');
  }
  // With the network back, the same key switches on.
  await a.page.getByRole('radio', { name: 'Yes' }).check();
  await a.page.getByText('Syncing normally').waitFor({ timeout: 15000 });
  await goHome(a.page);
  assert.deepEqual(a.errors, []);
});

test('a change made while the server answers 500 reaches the other device once it is back, without another edit', async () => {
  await ensureSyncOn(a);
  await ensureSyncOn(b);
  await waitFor(() => server.openStreams() === 2, 'both devices listen');
  const from = server.requests.length;
  const uploads = () =>
    server.requests.slice(from).filter((entry) => entry.method === 'POST' && entry.route === '/states');
  server.setMode('error500');
  try {
    await addToken(a.page, 'Mail', KEY);
    await waitFor(() => uploads().some((entry) => entry.status === 'error500'), 'the upload fails');
    await waitFor(() => showsText(a.page, UNREACHABLE), 'A shows the sync error');
    // The header marks the change that waits for upload with a glyph the user can see.
    const waiting = a.page.getByRole('status', { name: 'Changes waiting to be synchronized' });
    await waiting.waitFor();
    const glyph = await waiting.locator('svg').boundingBox();
    assert.ok(
      glyph && glyph.width >= 20 && glyph.height >= 20,
      `the waiting glyph is ${JSON.stringify(glyph)}`,
    );
  } finally {
    server.setMode('normal');
  }
  await waitOnDeviceClock(
    a,
    async () => (await listedNames(b.page)).includes('Mail'),
    'B receives the change',
  );
  await waitFor(async () => !(await showsText(a.page, UNREACHABLE)), 'A no longer shows the sync error');
  await waitFor(
    async () => (await storedSyncConfig(a.page)).isLocalStateDirty === false,
    'A has nothing unsent',
  );
  assert.deepEqual(a.errors, []);
  assert.deepEqual(b.errors, []);
});

test('a key changed while offline is stored and synchronisation restarts with it, without a key test', async () => {
  // Another account, so that where A's state goes shows which key it syncs with.
  await ensureSyncOn(a);
  const newKey = makeAccessKey('acct2', 'user1');
  server.addKey(newKey);
  const from = server.requests.length;
  server.setMode('down');
  try {
    await openSyncSettings(a.page);
    await typeInto(a.page, a.page.locator('#key\\.key'), newKey);
    await a.page.keyboard.press('Tab');
    // The new key is stored with sync on: the scheduler starts with it and tries to register.
    await waitFor(
      () => server.requests.slice(from).some((entry) => entry.route === '/clients'),
      'A registers with the new key',
    );
    assert.equal(await showsText(a.page, REJECTED), false, 'the key is not called rejected');
    assert.equal(await a.page.getByRole('radio', { name: 'Yes' }).isChecked(), true);
    assert.equal((await storedSyncConfig(a.page)).enabled, true);
  } finally {
    server.setMode('normal');
  }
  await waitOnDeviceClock(a, () => showsText(a.page, 'Syncing normally'), 'A syncs again');
  await waitFor(() => server.stateOf('acct2', 'user1') !== undefined, 'A’s state goes to the new account');
  assert.deepEqual(
    server.requests.slice(from).filter((entry) => entry.route === '/ping'),
    [],
    'no key test was made',
  );
  assert.deepEqual(a.errors, []);
});
