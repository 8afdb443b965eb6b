// Two devices' token stores against a server that keeps the newest state whole, as the real one does. The
// server's order of uploads and downloads is played by hand, so that every interleaving is exact.
import { get, writable } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appConfig } from '../config/appConfig';
import type { TokenRecord } from '../model/tokenRecord';
import { createVaultLock } from '../session/vaultLock';
import { STORED, storageSuccess } from '../storage/storageResult';
import { indexBrandCatalogue } from './brands/catalogue';
import type {
  SyncDownAnswer,
  TokensStorage,
  TokensSyncConfigStore,
  TokensSyncConfiguration,
} from './storeServices';
import { syncDefaults } from './testing/fakeStoreServices';
import { TokensStore } from './tokensStore';
import type { VaultDocument } from './vaultDocument';

const KEY = 'GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ';

/** Keeps the last uploaded state, its records sealed (the envelope is the secret part's JSON text). */
function fakeServer() {
  const server = {
    up: true,
    uploads: 0,
    sid: 0,
    state: null as unknown,
    put(vault: VaultDocument) {
      server.uploads += 1;
      server.sid += 1;
      server.state = {
        ...JSON.parse(JSON.stringify(vault)),
        // A record that does not open goes up as it is stored, its envelope unchanged.
        config: vault.config.map(({ __decrypted, ...record }) =>
          __decrypted ? { ...record, __encrypted: JSON.stringify(__decrypted) } : record,
        ),
      };
    },
    answer(sinceSid: string): SyncDownAnswer {
      if (server.state === null) {
        return { status: 202, content: '', jwt: 't' };
      }
      const sid = String(server.sid).padStart(6, '0');
      if (sid === sinceSid) {
        return { status: 204, content: '', jwt: 't' };
      }
      return { status: 200, content: { state: server.state, sid, received_at_ts: server.sid }, jwt: 't' };
    },
  };
  return server;
}

type Server = ReturnType<typeof fakeServer>;

function device(server: Server, clientId: string) {
  const values = new Map<string, unknown>();
  const copy = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T;
  const storage: TokensStorage = {
    hasKey: (key) => Promise.resolve(storageSuccess(values.has(key))),
    getKey: (key, defaultValue = null) =>
      Promise.resolve(storageSuccess(values.has(key) ? copy(values.get(key)) : defaultValue)),
    setKey: (key, value) => {
      values.set(key, copy(value));
      return Promise.resolve(STORED);
    },
    encryptFields: (_key, value) => Promise.resolve({ ...copy(value), __encrypted: 'sealed' }),
    // An envelope that is not JSON does not open: the record keeps it and gets no secret part.
    decryptFields: (_key, value) => {
      const opened = copy(value) as { config: { __encrypted?: string; __decrypted?: unknown }[] };
      for (const record of opened.config) {
        delete record.__decrypted;
        try {
          record.__decrypted = JSON.parse(record.__encrypted ?? 'null') as unknown;
        } catch {
          // Damaged.
        }
      }
      return Promise.resolve(opened);
    },
  };
  const config = writable<TokensSyncConfiguration>({ ...syncDefaults(), enabled: true, clientId });
  const syncConfig: TokensSyncConfigStore = {
    ...config,
    save: () => storage.setKey('sync_config', get(config)),
  };
  const syncer = {
    syncDown: () => {
      if (!server.up) {
        return Promise.reject(new Error('connection refused'));
      }
      return Promise.resolve(server.answer(get(config).lastSharedStateSid));
    },
    syncUp: (vault: VaultDocument) => {
      if (!server.up) {
        return Promise.reject(new Error('connection refused'));
      }
      server.put(vault);
      return Promise.resolve({ status: 204 });
    },
  };
  const store = new TokensStore(storage, syncer, syncConfig, {
    loadCatalogue: () => Promise.resolve(indexBrandCatalogue({})),
    lock: createVaultLock(),
  });
  const names = () =>
    store
      .getTokens()
      .map((token) => token.__decrypted?.name)
      .sort();
  const idOf = (name: string) =>
    store.getTokensConfig().find((record) => record.__decrypted?.name === name)!.id;
  const damaged = () =>
    store
      .getTokens()
      .filter((token) => token.damaged)
      .map((token) => token.id);
  /** Stores the record as its envelope no longer opens (and adds it when it is new here), then reads it back. */
  async function plantDamaged(record: TokenRecord) {
    const vault = values.get('secrets') as VaultDocument;
    const { __decrypted: _lost, ...sealed } = { ...record, __encrypted: 'damaged-envelope' };
    const index = vault.config.findIndex((each) => each.id === record.id);
    vault.config.splice(index < 0 ? vault.config.length : index, index < 0 ? 0 : 1, sealed);
    await store.loadFromStorage();
  }
  return {
    store,
    syncConfig,
    names,
    idOf,
    damaged,
    plantDamaged,
    dirty: () => get(syncConfig).isLocalStateDirty,
    add: (name: string) => store.addTokenConfig(newRecord(name)),
    /** A download as the scheduler runs it: an upload follows when it left the state unsent. */
    async fetch() {
      await store.syncDown();
      const current = get(syncConfig);
      if (current.isLocalStateDirty && !current.isErrorState) {
        await store.syncUp();
      }
    },
  };
}

function newRecord(name: string): TokenRecord {
  return {
    ...appConfig.DEFAULT_TOKEN,
    id: crypto.randomUUID(),
    __decrypted: { name, key: KEY, group: 'default', icon: '', iconName: '' },
  };
}

// Every step happens a second later than the one before, as a user's edits do.
let clock = 1_000_000;
const later = () => vi.setSystemTime((clock += 1000));

beforeEach(() => {
  vi.useFakeTimers({ now: clock, toFake: ['Date'] });
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/** Two devices that share one token, Mail, and have nothing unsent. */
/** Settled: further downloads on both sides send nothing more and leave nothing unsent. */
async function expectSettled(server: Server, a: ReturnType<typeof device>, b: ReturnType<typeof device>) {
  const uploads = server.uploads;
  for (let round = 0; round < 3; round += 1) {
    later();
    await a.fetch();
    await b.fetch();
  }
  expect(server.uploads).toBe(uploads);
  expect([a.dirty(), b.dirty()]).toEqual([false, false]);
}

async function twoDevicesInStep() {
  const server = fakeServer();
  const a = device(server, 'c000001');
  const b = device(server, 'c000002');
  await a.store.loadFromStorage();
  await b.store.loadFromStorage();
  later();
  await a.add('Mail');
  later();
  await b.fetch();
  expect(b.names()).toEqual(['Mail']);
  expect([a.dirty(), b.dirty()]).toEqual([false, false]);
  return { server, a, b };
}

describe('two devices synchronising through a server that keeps the newest state', () => {
  type Change = (b: ReturnType<typeof device>) => Promise<unknown>;
  const changes: [string, Change, string[]][] = [
    ['a new token', (b) => b.add('FromB'), ['FromA', 'FromB', 'Mail']],
    [
      'a rename',
      (b) =>
        b.store.updateTokenConfig(b.idOf('Mail'), { __decrypted: { ...newRecord('Inbox').__decrypted! } }),
      ['FromA', 'Inbox'],
    ],
    ['a deletion', (b) => b.store.deleteTokenConfig(b.idOf('Mail')), ['FromA']],
  ];

  it.each(changes)(
    "B's %s survives an upload A made before it had fetched B's state",
    async (_name, change, expected) => {
      const { server, a, b } = await twoDevicesInStep();
      later();
      await change(b);
      // A has not heard of B's upload yet; its own replaces it on the server.
      later();
      await a.add('FromA');
      expect(server.uploads).toBe(3);
      later();
      await b.fetch();
      later();
      await a.fetch();
      expect(a.names()).toEqual(expected);
      expect(b.names()).toEqual(expected);
      expect([a.dirty(), b.dirty()]).toEqual([false, false]);
      await expectSettled(server, a, b);
    },
  );

  it('a download that holds nothing newer than the local list is taken and leaves nothing to send', async () => {
    const { server, a, b } = await twoDevicesInStep();
    later();
    await a.add('Second');
    const uploads = server.uploads;
    later();
    await b.fetch();
    expect(b.names()).toEqual(['Mail', 'Second']);
    expect(b.dirty()).toBe(false);
    expect(server.uploads).toBe(uploads);
  });

  it('two downloads asked before the first is taken in leave nothing to send', async () => {
    const { server, a, b } = await twoDevicesInStep();
    later();
    await a.add('Second');
    const uploads = server.uploads;
    later();
    // Two announcements in a row: the second download is asked for while the first is still being opened.
    await Promise.all([b.store.syncDown(), b.store.syncDown()]);
    expect(b.names()).toEqual(['Mail', 'Second']);
    expect(b.dirty()).toBe(false);
    expect(server.uploads).toBe(uploads);
  });

  it("a device joining while the server is down keeps the others' tokens once its own upload went first", async () => {
    const { server, a, b } = await twoDevicesInStep();
    const c = device(server, 'c000003');
    await c.store.loadFromStorage();
    later();
    await c.add('OnlyC');
    // Switched on with a key: the first download is to merge.
    c.syncConfig.update((config) => ({ ...config, isLocalStateDirty: true }));
    server.up = false;
    later();
    await c.fetch();
    server.up = true;
    // The first download failed; C's next edit uploads its own list over everyone's.
    later();
    await c.add('AlsoC');
    expect(
      (server.state as VaultDocument).config.map((record) => JSON.parse(record.__encrypted!).name),
    ).toEqual(['OnlyC', 'AlsoC']);
    later();
    await a.fetch();
    later();
    await b.fetch();
    later();
    await c.fetch();
    const everyone = ['AlsoC', 'Mail', 'OnlyC'];
    for (const each of [a, b, c]) {
      expect(each.names()).toEqual(everyone);
      expect(each.dirty()).toBe(false);
    }
  });

  // Each row damages a record on A before A's next upload; B holds the token readable or not at all.
  const damages: [string, (a: ReturnType<typeof device>) => Promise<string>, string[], string[]][] = [
    [
      'a token only it holds',
      async (a) => {
        const lost = { ...newRecord('Lost'), lastOp: 1, cts: clock, mts: clock };
        await a.plantDamaged(lost);
        return lost.id as string;
      },
      ['', 'FromA', 'FromB', 'Mail'],
      ['', 'FromA', 'FromB', 'Mail'],
    ],
    [
      'a token both hold',
      async (a) => {
        const mail = a.store.getTokensConfig().find((record) => record.__decrypted?.name === 'Mail')!;
        await a.plantDamaged(mail);
        return mail.id as string;
      },
      // B keeps its readable copy and sends it up; A, with nothing unsent, takes it and reads the token again.
      ['FromA', 'FromB', 'Mail'],
      ['FromA', 'FromB', 'Mail'],
    ],
  ];

  it.each(damages)(
    'a record that no longer opens on A (%s) stops no download, and both devices rest',
    async (_name, damage, namesOnA, namesOnB) => {
      const { server, a, b } = await twoDevicesInStep();
      later();
      const id = await damage(a);
      later();
      await a.add('FromA');
      later();
      await b.fetch();
      expect(b.names()).toContain('FromA');
      expect(b.names()).toContain('Mail');
      later();
      await b.add('FromB');
      later();
      await a.fetch();
      later();
      await b.fetch();
      expect(a.names()).toEqual(namesOnA);
      expect(b.names()).toEqual(namesOnB);
      // The damaged record is one record on either device, never duplicated, never given a secret part.
      for (const each of [a, b]) {
        expect(each.store.getTokensConfig().filter((record) => record.id === id)).toHaveLength(1);
      }
      await expectSettled(server, a, b);
      expect(a.damaged()).toEqual(b.damaged());
    },
  );
});
