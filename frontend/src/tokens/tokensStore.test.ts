import { get, writable } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appConfig, OP_CREATED, OP_DELETED, OP_MODIFIED, OP_UNDELETED } from '../config/appConfig';
import { StorageReadFailure } from '../storage/index';
import { indexBrandCatalogue } from './brands/catalogue';
import type {
  StorageStatus,
  SyncDownAnswer,
  SyncUpResponse,
  TokensStorage,
  TokensSyncConfiguration,
} from './storeServices';
import type { TokenRecord } from './tokenRecord';
import { TokensStore } from './tokensStore';
import { importTokens } from './importTokens';
import type { VaultDocument } from './vaultDocument';

const KEY = 'GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ';

/** Keeps JSON copies, as the real service does; reads and writes can be made to fail. */
function fakeStorage() {
  const status = writable<StorageStatus>('ready');
  const values = new Map<string, unknown>();
  const writes: string[] = [];
  const control = { failWrites: false, unreadable: false };
  const copy = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T;
  const storage: TokensStorage = {
    subscribe: status.subscribe,
    hasKey: (key) => {
      status.set('ready');
      return Promise.resolve(values.has(key));
    },
    getKey: (key, defaultValue = null) => {
      if (control.unreadable && values.has(key)) {
        status.set('error');
        return Promise.resolve(new StorageReadFailure(key, 'damaged'));
      }
      status.set('ready');
      return Promise.resolve(values.has(key) ? copy(values.get(key)) : defaultValue);
    },
    setKey: async (key, value) => {
      await Promise.resolve();
      if (control.failWrites) {
        status.set('error');
        return false;
      }
      writes.push(key);
      values.set(key, copy(value));
      status.set('ready');
      return true;
    },
    encryptFields: (_key, value) => Promise.resolve({ ...copy(value), __encrypted: 'sealed' }),
    decryptFields: (_key, value) => Promise.resolve(copy(value)),
  };
  return { storage, values, writes, control, status };
}

function fakeSyncer() {
  const uploads: VaultDocument[] = [];
  const syncer = {
    downAnswer: false as SyncDownAnswer | false,
    upResponse: { status: 204 } as SyncUpResponse | false,
    gate: null as Promise<void> | null,
    syncDown: vi.fn(async () => {
      await syncer.gate;
      return syncer.downAnswer;
    }),
    syncUp: vi.fn(async (vault: VaultDocument) => {
      uploads.push(JSON.parse(JSON.stringify(vault)) as VaultDocument);
      await syncer.gate;
      return syncer.upResponse;
    }),
  };
  return { syncer, uploads };
}

const syncDefaults = (): TokensSyncConfiguration => ({
  enabled: false,
  clientId: '',
  isLocalStateDirty: false,
  isErrorState: false,
  lastError: '',
  hasPasswordChange: false,
  lastSharedStateSid: '',
  lastSharedStateTs: '',
});

function newRecord(name: string, key = KEY): TokenRecord {
  return {
    ...appConfig.DEFAULT_TOKEN,
    id: crypto.randomUUID(),
    __decrypted: { name, key, group: 'default', icon: '', iconName: '' },
  };
}

const catalogue = indexBrandCatalogue({
  github: { id: 'github', name: 'GitHub', format: 'svg', keywords: ['github'] },
});

function setup(sync: Partial<TokensSyncConfiguration> = {}) {
  const fakes = fakeStorage();
  const { syncer, uploads } = fakeSyncer();
  const syncConfig = writable<TokensSyncConfiguration>({ ...syncDefaults(), ...sync });
  const toasts = { add: vi.fn() };
  const store = new TokensStore(fakes.storage, syncer, syncConfig, {
    toasts,
    translate: (key) => key,
    loadCatalogue: () => Promise.resolve(catalogue),
  });
  return { ...fakes, syncer, uploads, syncConfig, toasts, store };
}

const storedVault = (values: Map<string, unknown>) => values.get('secrets') as VaultDocument;

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

describe('TokensStore changes', () => {
  it('sets operation codes and times, writes once per change and never stores a code', async () => {
    const { store, values, writes } = setup();
    expect(await store.loadFromStorage()).toBe(true);
    vi.useFakeTimers({ now: 1000, toFake: ['Date'] });
    const record = { ...newRecord('GitHub'), token: '999999', lastOp: 0 };
    await store.addTokenConfig(record);
    const [added] = store.getTokensConfig();
    expect(added).toMatchObject({ lastOp: OP_CREATED, cts: 1000, mts: 1000, token: '' });
    expect(added.__decrypted).toMatchObject({ icon: 'github', iconName: 'GitHub' });
    vi.setSystemTime(2000);
    await store.updateTokenConfig(added.id, { pinned: true, id: 'other', mts: 1, token: '1' });
    expect(store.getTokensConfig()[0]).toMatchObject({
      id: added.id,
      pinned: true,
      lastOp: OP_MODIFIED,
      mts: 2000,
      cts: 1000,
    });
    vi.setSystemTime(3000);
    await store.deleteTokenConfig(added.id);
    expect(store.getTokensConfig()[0]).toMatchObject({ lastOp: OP_DELETED, mts: 3000 });
    vi.setSystemTime(4000);
    await store.undeleteTokenConfig(added.id);
    await store.updateTokenConfig(added.id, { pinned: false });
    expect(store.getTokensConfig()[0]).toMatchObject({ lastOp: OP_UNDELETED, mts: 4000 });
    vi.useRealTimers();
    expect(writes.filter((key) => key === 'secrets')).toHaveLength(5);
    expect(storedVault(values).config.every((stored) => stored.token === '')).toBe(true);
    expect(store.getTokens()[0].token).toMatch(/^\d{6}$/);
    expect(get(store)).toMatchObject({ count: 1, deletedCount: 0 });
  });

  it('changes nothing for an unknown id', async () => {
    const { store, writes } = setup();
    await store.loadFromStorage();
    expect(await store.deleteTokenConfig('missing')).toBe(false);
    expect(writes).toHaveLength(0);
  });

  it('shows no code for a record without a key, and lists a record without an operation as live', async () => {
    const { store, values } = setup();
    values.set('secrets', {
      format: 4,
      config: [
        { ...newRecord('No key', ''), lastOp: OP_CREATED },
        { ...newRecord('Old record'), lastOp: 0 },
      ],
    });
    await store.loadFromStorage();
    const tokens = store.getTokens('name');
    expect(tokens.map((token) => token.__decrypted?.name)).toEqual(['No key', 'Old record']);
    expect(tokens[0].token).toBe('');
    expect(tokens[1].token).toMatch(/^\d{6}$/);
  });

  it('shows only catalogue ids as icons', async () => {
    const { store, values } = setup();
    const forged = newRecord('Forged');
    forged.__decrypted!.icon = '../../secrets';
    const known = newRecord('Known');
    known.__decrypted!.icon = 'github';
    values.set('secrets', { format: 4, config: [forged, known].map((r) => ({ ...r, lastOp: 1 })) });
    await store.loadFromStorage();
    await store.updateIcons([]);
    expect(store.getTokens('name').map((token) => token.__decrypted?.icon)).toEqual(['', 'github']);
  });
});

describe('TokensStore loading and saving', () => {
  it('refuses every save after a failed load, until a load succeeds', async () => {
    const { store, values, control, toasts, writes } = setup();
    values.set('secrets', { format: 4, config: [{ ...newRecord('Kept'), lastOp: 1 }] });
    control.unreadable = true;
    expect(await store.loadFromStorage()).toBeUndefined();
    expect(store.isSetTokensConfig()).toBe(false);
    expect(toasts.add).toHaveBeenCalledWith(
      expect.objectContaining({ classes: expect.stringContaining('danger') }),
    );
    expect(await store.addTokenConfig(newRecord('New'))).toBe(false);
    expect(await store.saveToStorage()).toBeUndefined();
    const result = await importTokens([newRecord('Imported')], store, appConfig, toasts);
    expect(result).toBeUndefined();
    expect(toasts.add).toHaveBeenLastCalledWith(expect.objectContaining({ message: 'io.importError' }));
    expect(writes).not.toContain('secrets');
    control.unreadable = false;
    expect(await store.loadFromStorage()).toBe(true);
    expect(await store.addTokenConfig(newRecord('New'))).toBe(true);
    expect(storedVault(values).config).toHaveLength(2);
  });

  it('keeps the unsent mark and reports a failed save to the view that asked', async () => {
    const { store, control, toasts, syncConfig, syncer } = setup({ enabled: true, clientId: 'c1' });
    await store.loadFromStorage();
    control.failWrites = true;
    expect(await store.addTokenConfig(newRecord('New'))).toBe(false);
    expect(store.isSetTokensConfig()).toBe(false);
    expect(get(syncConfig).isLocalStateDirty).toBe(true);
    expect(syncer.syncUp).not.toHaveBeenCalled();
    // The view shows the failure with its own danger toast; the store adds none of its own.
    expect(toasts.add).not.toHaveBeenCalled();
  });

  it('leaves a failed add out of the list, so that trying again stores one token', async () => {
    const { store, control, values } = setup();
    await store.loadFromStorage();
    control.failWrites = true;
    expect(await store.addTokenConfig(newRecord('Mail'))).toBe(false);
    expect(store.getTokensConfig()).toHaveLength(0);
    control.failWrites = false;
    expect(await store.addTokenConfig(newRecord('Mail'))).toBe(true);
    expect(storedVault(values).config.map((record) => record.__decrypted?.name)).toEqual(['Mail']);
  });

  it('uploads nothing while synchronisation is off', async () => {
    const { store, syncer } = setup();
    await store.loadFromStorage();
    await store.addTokenConfig(newRecord('New'));
    expect(syncer.syncUp).not.toHaveBeenCalled();
  });
});

describe('TokensStore synchronisation', () => {
  const remoteRecord = (name: string, mts: number): TokenRecord => ({
    ...newRecord(name),
    lastOp: OP_CREATED,
    cts: mts,
    mts,
  });

  it('keeps a record added while a download is in flight', async () => {
    const { store, syncer, values } = setup({ enabled: true, clientId: 'c1' });
    await store.loadFromStorage();
    let release = () => undefined as void;
    syncer.gate = new Promise<void>((resolve) => (release = resolve));
    syncer.downAnswer = {
      status: 200,
      content: { state: { format: 4, config: [remoteRecord('Remote', 5)] }, sid: 's9', received_at_ts: 77 },
      jwt: '',
    };
    const download = store.syncDown();
    syncer.upResponse = false;
    const adding = store.addTokenConfig(newRecord('Local'));
    release();
    await Promise.all([download, adding]);
    const names = store
      .getTokensConfig()
      .map((record) => record.__decrypted?.name)
      .sort();
    expect(names).toEqual(['Local', 'Remote']);
    expect(storedVault(values).config).toHaveLength(2);
  });

  it('takes a download unchanged when nothing is unsent, and records its id and time', async () => {
    const { store, syncer, syncConfig } = setup({ enabled: true, clientId: 'c1', isErrorState: true });
    await store.loadFromStorage();
    syncer.downAnswer = {
      status: 200,
      content: {
        state: { format: 4, pwdChangeSig: 'sig', config: [remoteRecord('Remote', 5), { id: 7 }] },
        sid: 's1',
        received_at_ts: 123,
      },
    };
    expect(await store.syncDown()).toBe(syncer.downAnswer);
    expect(store.getTokensConfig().map((record) => record.__decrypted?.name)).toEqual(['Remote']);
    expect(store.getTokensConfig(false)).toMatchObject({ pwdChangeSig: 'sig', prevPwdChangeSig: 'sig' });
    expect(get(syncConfig)).toMatchObject({
      isErrorState: false,
      lastSharedStateSid: 's1',
      lastSharedStateTs: 123,
    });
  });

  it.each([
    ['a refusal changes nothing', false, false, ''],
    [
      'a failure status sets the error state',
      { status: 500, content: 'Cannot connect to server' },
      true,
      'error.cannotDecryptPwdChange',
    ],
  ])('%s', async (_name, answer, errorState, lastError) => {
    const { store, syncer, syncConfig } = setup({ enabled: true });
    await store.loadFromStorage();
    syncer.downAnswer = answer as SyncDownAnswer | false;
    expect(await store.syncDown()).toBe(false);
    expect(get(syncConfig)).toMatchObject({ isErrorState: errorState, lastError });
  });

  it('marks the local state unsent when the server has none yet, only if there are records', async () => {
    const { store, syncer, syncConfig } = setup({ enabled: true });
    await store.loadFromStorage();
    syncer.downAnswer = { status: 202, content: '', jwt: 't' };
    await store.syncDown();
    expect(get(syncConfig).isLocalStateDirty).toBe(false);
    store.setTokensConfig([remoteRecord('One', 1)]);
    syncConfig.update((config) => ({ ...config, isLocalStateDirty: false }));
    await store.syncDown();
    expect(get(syncConfig).isLocalStateDirty).toBe(true);
  });

  it('persists new password-change values before the upload, and the upload carries them', async () => {
    const { store, uploads, values, syncConfig } = setup({ enabled: true, clientId: 'c1' });
    await store.loadFromStorage();
    await store.addTokenConfig(newRecord('New'));
    expect(uploads).toHaveLength(1);
    const stored = storedVault(values);
    expect(stored.pwdChangeSig).toMatch(/^[0-9a-f]{64}$/);
    expect(uploads[0].pwdChangeSig).toBe(stored.pwdChangeSig);
    expect(uploads[0].__encrypted).toBe(stored.__encrypted);
    expect(get(syncConfig)).toMatchObject({ isLocalStateDirty: false, isErrorState: false });
    // A second upload keeps the same values.
    await store.addTokenConfig(newRecord('Second'));
    expect(uploads[1].pwdChangeSig).toBe(stored.pwdChangeSig);
  });

  it('keeps the unsent mark when a change lands during the upload', async () => {
    const { store, syncer, syncConfig } = setup({ enabled: true, clientId: 'c1' });
    await store.loadFromStorage();
    let release = () => undefined as void;
    syncer.gate = new Promise<void>((resolve) => (release = resolve));
    const first = store.addTokenConfig(newRecord('First'));
    await vi.waitFor(() => expect(syncer.syncUp).toHaveBeenCalledTimes(1));
    const second = store.addTokenConfig(newRecord('Second'));
    release();
    await first;
    expect(get(syncConfig).isLocalStateDirty).toBe(true);
    await second;
  });

  it('sets the error state on a failed upload', async () => {
    const { store, syncer, syncConfig } = setup({ enabled: true, clientId: 'c1' });
    await store.loadFromStorage();
    syncer.upResponse = { status: 500 };
    await store.addTokenConfig(newRecord('New'));
    expect(get(syncConfig)).toMatchObject({ isErrorState: true, isLocalStateDirty: true });
  });
});

describe('TokensStore unload', () => {
  it('forgets every record on lock and saves nothing until the next load', async () => {
    const { store, values, writes } = setup();
    await store.loadFromStorage();
    await store.addTokenConfig(newRecord('GitHub'));
    const written = writes.length;
    store.unload();
    expect(store.getTokens()).toEqual([]);
    expect(store.getTokensCount()).toBe(0);
    expect(await store.addTokenConfig(newRecord('While locked'))).toBe(false);
    expect(writes.length).toBe(written);
    expect(await store.loadFromStorage()).toBe(true);
    expect(store.getTokens().map((token) => token.__decrypted?.name)).toEqual(['GitHub']);
    expect(storedVault(values).config).toHaveLength(1);
  });

  it('a change under way when the vault locks does not bring the records back', async () => {
    const { store } = setup();
    await store.loadFromStorage();
    const adding = store.addTokenConfig(newRecord('GitHub'));
    store.unload();
    await adding;
    expect(store.getTokens()).toEqual([]);
    expect(await store.addTokenConfig(newRecord('Later'))).toBe(false);
  });
});
