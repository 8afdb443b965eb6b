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
        config: vault.config.map(({ __decrypted, ...record }) => ({
          ...record,
          __encrypted: JSON.stringify(__decrypted),
        })),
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
    decryptFields: (_key, value) => {
      const opened = copy(value) as { config: { __encrypted?: string; __decrypted?: unknown }[] };
      for (const record of opened.config) {
        record.__decrypted = JSON.parse(record.__encrypted ?? 'null');
      }
      return Promise.resolve(opened);
    },
  };
  const config = writable<TokensSyncConfiguration>({
    enabled: true,
    clientId,
    isLocalStateDirty: false,
    isErrorState: false,
    lastError: '',
    hasPasswordChange: false,
    lastSharedStateSid: '',
    lastSharedStateTs: '',
  });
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
  return {
    store,
    syncConfig,
    names,
    idOf,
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
      // Settled: further downloads on both sides send nothing more.
      const uploads = server.uploads;
      for (let round = 0; round < 3; round += 1) {
        later();
        await a.fetch();
        await b.fetch();
      }
      expect(server.uploads).toBe(uploads);
      expect([a.dirty(), b.dirty()]).toEqual([false, false]);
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
});
