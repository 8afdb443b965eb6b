// Two devices against a synchronisation server that holds no password and serves crafted states within the stored
// format: deletions far ahead, one envelope for every record, a record in clear, another account's state, a state
// that is not a vault. No device may lose a token or a key; a state refused whole shows why, and both recover
// once the server answers as it should again.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { makeAccessKey } from '../sync-server/server.mjs';
import { addToken, cardNamed, codeText, referenceCode } from './list-support.mjs';
import {
  goHome,
  listedNames,
  openSyncSettings,
  startTwoDevices,
  storedSyncConfig,
  switchSyncOn,
  waitForServer,
} from './sync-support.mjs';

const TOKENS = [
  ['Mail', 'JBSWY3DPEHPK3PXP'],
  ['Bank', 'GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ'],
  ['Shop', 'MFRGGZDFMZTWQ2LK'],
];
const NAMES = TOKENS.map(([name]) => name).sort();
const accessKey = makeAccessKey('acct1', 'user1');
const TOPIC_KEY = 'acct1/user1/default';
const INJECTED_ID = '00000000-0000-4000-8000-0000000bad01';
const TOPIC = `https://zemo.example/${TOPIC_KEY}`;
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

const sameList = (left, right) => JSON.stringify(left) === JSON.stringify(right);

/** Every card shows its own key's code (read on the page's clock; a code may lag one period at a boundary). */
async function keysIntact(device) {
  for (const [name, key] of TOKENS) {
    await waitFor(async () => {
      const card = cardNamed(device.page, name);
      if ((await card.count()) !== 1) {
        return false;
      }
      const now = await device.page.evaluate(() => Date.now());
      const shown = await codeText(card);
      return shown === referenceCode(key, now) || shown === referenceCode(key, now - 30000);
    }, `${name} shows its own code`);
  }
}

/** Both listen, with nothing unsent and no error, and one of them holds the newest state. */
async function settled() {
  let seen = [];
  await waitFor(
    async () => {
      const newest = server.newestSid(TOPIC_KEY);
      const configs = await Promise.all([storedSyncConfig(a.page), storedSyncConfig(b.page)]);
      seen = [
        newest,
        server.openStreams(),
        ...configs.map(({ lastSharedStateSid, isLocalStateDirty, isErrorState, lastError }) => ({
          lastSharedStateSid,
          isLocalStateDirty,
          isErrorState,
          lastError,
        })),
      ];
      return (
        server.openStreams() === 2 &&
        // The device that uploaded last keeps the sid it downloaded before: it never fetches its own upload.
        configs.some((config) => config.lastSharedStateSid === newest) &&
        configs.every((config) => !config.isLocalStateDirty && !config.isErrorState)
      );
    },
    () => `both devices hold the newest state, nothing unsent, no error ${JSON.stringify(seen)}`,
  );
}

/** The downloads both devices made from the request at `from` on, answered 200. */
const servedBoth = (from) => () =>
  new Set(
    server.requests
      .slice(from)
      .filter((entry) => entry.route === '/states' && entry.method === 'GET' && entry.status === 200)
      .map((entry) => entry.clientId),
  ).size >= 2;

test('both devices sync three tokens', async () => {
  await switchSyncOn(a.page, accessKey);
  await switchSyncOn(b.page, accessKey);
  await goHome(a.page);
  await goHome(b.page);
  for (const [name, key] of TOKENS) {
    await addToken(a.page, name, key);
  }
  await waitFor(async () => sameList(await listedNames(b.page), NAMES), 'B lists every token');
  await settled();
  await keysIntact(a);
  await keysIntact(b);
});

// The reason the sync settings show for each state refused whole; the other modes refuse single records.
const REFUSED_WHOLE = {
  oneEnvelope: 'The shared data holds copied encrypted records and was refused as tampered with.',
  otherAccount: 'The shared data does not open with this vault',
  notObject: 'The server sent data that is not a ZEMO vault.',
  configNotList: 'The server sent data that is not a ZEMO vault.',
};
const MODES = (
  process.env.ZEMO_HOSTILE_MODES ??
  'futureDeletions,plaintextRecord,oneEnvelope,otherAccount,notObject,configNotList'
).split(',');

for (const mode of MODES) {
  test(`a server serving "${mode}": no token or key lost, the status tells, recovery after`, async () => {
    const from = server.requests.length;
    server.setHostile(mode);
    try {
      server.publish(TOPIC, 'newState', { clientId: 'elsewhere', sid: '999999999999' });
      await waitFor(servedBoth(from), 'both devices were served the hostile state');
      const reason = REFUSED_WHOLE[mode];
      if (reason) {
        for (const device of [a, b]) {
          await waitFor(
            async () => (await storedSyncConfig(device.page)).isErrorState === true,
            'error state',
          );
          await openSyncSettings(device.page);
          await device.page.getByText('Not syncing').waitFor();
          await device.page.getByText(reason, { exact: false }).waitFor();
          assert.equal(await device.page.getByText('Syncing normally').count(), 0);
          if (device === a && mode === 'oneEnvelope') {
            await device.page.screenshot({
              path: process.env.ZEMO_HOSTILE_SCREENSHOT ?? '/tmp/zemo-hostile.png',
            });
          }
          await goHome(device.page);
        }
      } else {
        // Taken in without the bad records.
        for (const device of [a, b]) {
          await waitFor(
            async () => (await storedSyncConfig(device.page)).lastSharedStateSid.includes('h'),
            'the hostile state is taken in',
          );
        }
        if (mode === 'futureDeletions') {
          // The local tokens won: a device sends them again, every one live.
          await waitFor(
            () =>
              server.requests
                .slice(from)
                .some(
                  (entry) => entry.route === '/states' && entry.method === 'POST' && entry.status === 204,
                ) && server.stateOf('acct1', 'user1').state.config.every((record) => record.lastOp !== 3),
            'a device sent its tokens again',
          );
        } else {
          for (const device of [a, b]) {
            const vault = await device.page.evaluate(() => localStorage.getItem('_zemo_storage_secrets'));
            assert.ok(!vault.includes(INJECTED_ID), 'the record sent in clear is not stored');
          }
          assert.ok(!JSON.stringify(server.stateOf('acct1', 'user1').state).includes(INJECTED_ID));
        }
      }
      for (const device of [a, b]) {
        assert.deepEqual(await listedNames(device.page), NAMES);
        assert.equal(await device.page.locator('[data-damaged]').count(), 0, 'no damaged card');
        await keysIntact(device);
      }
    } finally {
      server.setHostile('');
    }
    if (REFUSED_WHOLE[mode]) {
      // The failed download is retried 60 s later on the devices' clocks and takes the genuine state in.
      await a.page.clock.fastForward(61000);
      await b.page.clock.fastForward(61000);
    } else {
      // The devices hold what they took in; the next announcement brings the state as stored.
      server.publish(TOPIC, 'newState', { clientId: 'elsewhere', sid: '999999999999' });
    }
    await settled();
    for (const device of [a, b]) {
      assert.deepEqual(await listedNames(device.page), NAMES);
      assert.equal(await device.page.getByText('Cannot contact server').count(), 0);
    }
    assert.deepEqual(a.errors, []);
    assert.deepEqual(b.errors, []);
  });
}
