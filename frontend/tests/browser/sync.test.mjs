// Synchronisation between two devices on platform "web" (two browser contexts, two storages) through the local
// sync server: switching on with an access key, changes travelling over the live stream, hostile server answers,
// and switching off. Benchmark figures are printed when ZEMO_SYNC_BENCH=1.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { makeAccessKey, startSyncServer } from '../sync-server/server.mjs';
import { startStaticServer } from './harness.mjs';
import { addToken, cardNamed, PASSWORD } from './list-support.mjs';
import {
  goHome,
  launchChromium,
  listedNames,
  openDevice,
  storedSyncConfig,
  switchSyncOff,
  switchSyncOn,
  syncTestBuild,
} from './sync-support.mjs';

const KEY = 'JBSWY3DPEHPK3PXP';
const accessKey = makeAccessKey('acct1', 'user1');
const TOPIC_KEY = 'acct1/user1/default';
const TOPIC = `https://zemo.example/${TOPIC_KEY}`;
let build;
let server;
let web;
let browser;
let a;
let b;

before(async () => {
  build = syncTestBuild();
  server = await startSyncServer({ keys: [accessKey] });
  web = await startStaticServer(build.dir);
  browser = await launchChromium();
  // The devices' clocks can be moved on, to reach their retry timers without waiting for them.
  a = await openDevice(browser, web.url, server.root, { clock: true });
  b = await openDevice(browser, web.url, server.root, { clock: true });
});

after(async () => {
  await browser?.close();
  await web?.close();
  await server?.close();
  build?.remove();
});

async function waitForNames(device, expected, timeout = 15000) {
  const until = Date.now() + timeout;
  for (;;) {
    const names = await listedNames(device.page);
    if (JSON.stringify(names) === JSON.stringify([...expected].sort())) {
      return;
    }
    if (Date.now() > until) {
      assert.deepEqual(names, [...expected].sort(), 'the list did not follow');
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

async function openEdit(page, name) {
  await cardNamed(page, name).locator('..').getByTestId('token-edit').click();
  await page.getByTestId('edit-view').waitFor();
}

async function rename(page, from, to) {
  await openEdit(page, from);
  await page.locator('#key\\.name').click();
  await page.keyboard.press('Control+A');
  await page.keyboard.type(to);
  await page.locator('#edit\\.save').click();
  await page.getByTestId('token-grid').waitFor();
}

async function remove(page, name) {
  await openEdit(page, name);
  await page.getByTestId('edit-delete').click();
  await page.locator('[data-testid="empty-list"], [data-testid="token-grid"]').first().waitFor();
}

async function waitUntil(condition, what, timeout = 15000) {
  const until = Date.now() + timeout;
  while (!condition()) {
    assert.ok(Date.now() < until, `${what}: ${JSON.stringify(server.requests.slice(-12))}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

/** Waits for an asynchronous condition (one that reads the pages) to hold. */
async function waitForState(condition, what, timeout = 20000) {
  const until = Date.now() + timeout;
  while (!(await condition())) {
    assert.ok(Date.now() < until, `${what}: ${JSON.stringify(server.requests.slice(-12))}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

const SYNC_ERROR_TEXT = 'Cannot contact server';
const showsSyncError = (device) =>
  device.page
    .getByText(SYNC_ERROR_TEXT)
    .count()
    .then((n) => n > 0);
/**
 * Settled: both listen, hold the newest stored state and have nothing unsent, so nobody uploads again. A device
 * answering uploads with uploads never gets here: the newest state moves on or one of them is unsent.
 */
function waitUntilSettled(a, b) {
  return waitForState(async () => {
    const newest = server.newestSid(TOPIC_KEY);
    const [onA, onB] = await Promise.all([storedSyncConfig(a.page), storedSyncConfig(b.page)]);
    return (
      server.openStreams() === 2 &&
      [onA, onB].every((config) => config.lastSharedStateSid === newest && !config.isLocalStateDirty)
    );
  }, 'both devices hold the newest state with nothing unsent');
}

async function waitForSyncError(device, shown, timeout = 20000) {
  const until = Date.now() + timeout;
  while ((await showsSyncError(device)) !== shown) {
    assert.ok(Date.now() < until, `the sync error is ${shown ? 'not shown' : 'still shown'}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

test('a wrong key is refused by the server and nothing is stored', async () => {
  await goHome(a.page);
  const refused = makeAccessKey('acct1', 'user1');
  await a.page.locator('#bottomBar\\.sync').click();
  await a.page.getByRole('button', { name: /Open Synchronization configuration/ }).click();
  await a.page.locator('#key\\.key').click();
  await a.page.keyboard.type(refused);
  await a.page.getByRole('radio', { name: 'Yes' }).check();
  await a.page
    .getByText(/rejected by the synchronization service/)
    .first()
    .waitFor();
  assert.equal(await a.page.getByRole('radio', { name: 'No' }).isChecked(), true);
  await a.page.getByText('Syncing is disabled').waitFor();
  assert.deepEqual(
    server.requests.map((entry) => `${entry.route} ${entry.status}`),
    ['/ping 401'],
    'only the key test reached the server',
  );
  await goHome(a.page);
});

test('both devices switch on with the access key and show that they sync', async () => {
  await switchSyncOn(a.page, accessKey);
  await switchSyncOn(b.page, accessKey);
  await waitUntil(() => server.openStreams() === 2, 'both devices listen to the live stream');
  await goHome(a.page);
  await goHome(b.page);
});

test('a token added on one device appears on the other through the live stream', async () => {
  const started = Date.now();
  await addToken(a.page, 'Mail', KEY);
  await waitForNames(b, ['Mail']);
  console.log(`# add on A listed on B after ${Date.now() - started} ms (add flow included)`);
});

test('rename and delete travel too', async () => {
  await addToken(a.page, 'Bank', KEY);
  await waitForNames(b, ['Bank', 'Mail']);
  await rename(a.page, 'Bank', 'Savings');
  await waitForNames(b, ['Mail', 'Savings']);
  await remove(b.page, 'Mail');
  await waitForNames(a, ['Savings']);
});

test('an edit made while an upload is in flight still arrives', async () => {
  server.setUploadDelay(2500);
  try {
    await addToken(a.page, 'First', KEY);
    // The first upload is still held by the server: this change is saved meanwhile and must follow it.
    await addToken(a.page, 'Second', KEY);
    await waitForNames(b, ['First', 'Savings', 'Second'], 20000);
  } finally {
    server.setUploadDelay(0);
  }
});

test('changes two devices make before either has heard of the other’s all survive, and then both rest', async () => {
  await waitUntil(() => server.openStreams() === 2, 'both devices listen');
  const storedUploads = (clientId) =>
    server.requests.filter(
      (entry) =>
        entry.route === '/states' &&
        entry.method === 'POST' &&
        entry.status === 204 &&
        (clientId === undefined || entry.clientId === clientId),
    ).length;
  const from = server.requests.length;
  server.holdEvents();
  try {
    // B's changes go up first; A has not heard of them when its own upload replaces them on the server.
    await addToken(b.page, 'FromB', KEY);
    await rename(b.page, 'Second', 'SecondB');
    const upload = () =>
      server.requests.slice(from).find((entry) => entry.method === 'POST' && entry.route === '/states');
    await waitUntil(() => upload()?.clientId, 'B uploads');
    const bId = upload().clientId;
    await waitUntil(() => storedUploads(bId) >= 2, 'both of B’s changes are stored');
    const before = storedUploads();
    await addToken(a.page, 'FromA', KEY);
    await waitUntil(() => storedUploads() > before, 'A’s upload is stored');
    assert.ok(!(await listedNames(a.page)).includes('FromB'), 'A had not fetched B’s state');
  } finally {
    server.releaseEvents();
  }
  const everyone = ['First', 'FromA', 'FromB', 'Savings', 'SecondB'];
  await waitForNames(b, everyone, 20000);
  await waitForNames(a, everyone, 20000);
  await waitUntilSettled(a, b);
  assert.deepEqual(await listedNames(a.page), everyone);
  assert.deepEqual(await listedNames(b.page), everyone);
  assert.deepEqual(a.errors, []);
  assert.deepEqual(b.errors, []);
});

for (const mode of (process.env.ZEMO_SYNC_MODES ?? 'garbage,error500,slow,huge,refuseKey,down').split(',')) {
  test(`a server answering "${mode}": no crash, nothing lost, the error shown, recovery when it is back`, async () => {
    // Quiet first: both devices listen, so that the announcement below reaches B.
    await waitUntil(() => server.openStreams() === 2, 'both devices listen');
    const before = await listedNames(a.page);
    server.setMode(mode);
    // An upload that fails on A, and downloads that fail on both (told by an announcement of a newer state).
    await rename(a.page, 'First', `First-${mode}`);
    server.publish(TOPIC, 'newState', { clientId: 'elsewhere', sid: '999999999999' });
    await waitForSyncError(a, true);
    await waitForSyncError(b, true);
    assert.deepEqual(
      await listedNames(a.page),
      before.map((name) => (name === 'First' ? `First-${mode}` : name)).sort(),
    );
    assert.deepEqual(await listedNames(b.page), [...before].sort());
    server.setMode('normal');
    // A's next change goes up; the download retries (60 s later on the devices' clocks) fetch the newest state.
    await rename(a.page, `First-${mode}`, 'First');
    await waitForSyncError(a, false);
    await a.page.clock.fastForward(61000);
    await b.page.clock.fastForward(61000);
    await waitForSyncError(b, false);
    await waitForNames(b, before);
    await waitUntil(() => server.openStreams() === 2, 'both devices listen again');
    assert.deepEqual(a.errors, []);
    assert.deepEqual(b.errors, []);
  });
}

test('switching sync off on one device stops its traffic', async () => {
  await switchSyncOff(b.page);
  await goHome(b.page);
  const offAt = Date.now();
  // The stream closes once the configuration switched off is stored, which may outlast the way back to the list.
  await waitUntil(() => server.openStreams() === 1, 'only A listens');
  await addToken(a.page, 'AfterOff', KEY);
  await new Promise((resolve) => setTimeout(resolve, 1500));
  // Past every timer B could have left armed.
  await b.page.clock.fastForward(3600000);
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.ok(!(await listedNames(b.page)).includes('AfterOff'));
  const aClient = server.requests
    .filter((entry) => entry.route === '/states' && entry.method === 'POST')
    .at(-1);
  const fromOthers = server.requests.filter(
    (entry) => entry.at > offAt && entry.clientId !== aClient.clientId,
  );
  assert.deepEqual(fromOthers, [], 'B sent nothing after switching off');
  assert.equal(server.openStreams(), 1);
});

test('a device that joins with tokens of its own keeps everyone else’s', async () => {
  // B is off and misses A's last token; it gains one of its own, then switches on again. The hour B's clock was
  // moved on above locked it: it is opened again first.
  await b.page.locator('#passwordInput').click();
  await b.page.keyboard.type(PASSWORD);
  await b.page.keyboard.press('Enter');
  await goHome(b.page);
  await addToken(b.page, 'OnlyB', KEY);
  const aBefore = await listedNames(a.page);
  const everyone = [...aBefore, 'OnlyB'];
  await switchSyncOn(b.page, accessKey);
  await goHome(b.page);
  await waitForNames(b, everyone, 20000);
  await waitForNames(a, everyone, 20000);
  assert.deepEqual(a.errors, []);
  assert.deepEqual(b.errors, []);
});

test('a token whose envelope does not open on the server stops no device’s downloads, and both rest', async () => {
  const DAMAGED_TEXT = 'Unreadable code: its stored data is damaged';
  await waitUntil(() => server.openStreams() === 2, 'both devices listen');
  const before = await listedNames(a.page);
  // A third device uploads the shared state with one token's envelope damaged and a damaged token of its own.
  const state = structuredClone(server.stateOf('acct1', 'user1').state);
  // Each damaged copy is an envelope of its own: a copy sharing ciphertext or IV would refuse the state whole.
  const damage = (record, flipped, ivShift = 0) => {
    const envelope = JSON.parse(record.__encrypted);
    envelope.encryptedB64 =
      (envelope.encryptedB64[0] === flipped ? 'C' : flipped) + envelope.encryptedB64.slice(1);
    if (ivShift !== 0) {
      const iv = envelope.encryptionConfig.encryptionIv;
      iv[0] = (iv[0] + ivShift) % 256;
    }
    return { ...record, __encrypted: JSON.stringify(envelope) };
  };
  const known = state.config.find((record) => record.lastOp !== 3);
  const damagedKnown = damage(known, 'A');
  const damagedNew = { ...damage(known, 'B', 1), id: '00000000-0000-4000-8000-00000000d00d' };
  state.config = state.config.map((record) => (record.id === known.id ? damagedKnown : record));
  state.config.push(damagedNew);
  server.storeState(TOPIC_KEY, state, 'c999999');
  const withDamaged = [...before, DAMAGED_TEXT].sort();
  await waitForNames(a, withDamaged, 20000);
  await waitForNames(b, withDamaged, 20000);
  // The readable copy of the known token goes up again; the new damaged one stays as it came.
  await waitUntil(() => {
    const shared = server.stateOf('acct1', 'user1').state.config;
    const envelopeOf = (id) => shared.find((record) => record.id === id)?.__encrypted;
    return (
      envelopeOf(known.id) !== damagedKnown.__encrypted &&
      envelopeOf(damagedNew.id) === damagedNew.__encrypted
    );
  }, 'the readable copy is shared again');
  await waitUntilSettled(a, b);
  // Both devices still take each other's states, and neither answers them with uploads of its own.
  const uploads = () =>
    server.requests.filter((entry) => entry.method === 'POST' && entry.route === '/states');
  const sent = uploads().length;
  await addToken(a.page, 'AfterDamage', KEY);
  await waitForNames(b, [...withDamaged, 'AfterDamage'], 20000);
  await new Promise((resolve) => setTimeout(resolve, 3000));
  assert.deepEqual(
    uploads()
      .slice(sent)
      .map((entry) => entry.clientId),
    [uploads()[sent].clientId],
    'only the change went up',
  );
  const [onA, onB] = await Promise.all([storedSyncConfig(a.page), storedSyncConfig(b.page)]);
  assert.deepEqual([onA.isLocalStateDirty, onB.isLocalStateDirty], [false, false]);
  assert.deepEqual(await listedNames(a.page), [...withDamaged, 'AfterDamage'].sort());
  assert.deepEqual(a.errors, []);
  assert.deepEqual(b.errors, []);
});
