import { get } from 'svelte/store';
import { describe, expect, it, vi } from 'vitest';
import { createVaultLock } from '../session/vaultLock';
import { STORED, storageFailure, storageSuccess, type StorageResult } from '../storage/storageResult';
import { syncConfigDefaults } from './syncConfig';
import { createSyncConfigStoreInstance, type SyncConfigStorage } from './syncConfigStore';

/** One stored value (or an unreadable one); existence tests can be made to fail. */
function memory(initial?: unknown) {
  const state = { value: initial, unreadable: false, cannotTell: false, writes: 0 };
  const storage: SyncConfigStorage = {
    hasKey: async (key) =>
      state.cannotTell
        ? storageFailure('hasKey', key, 'Permission denied')
        : storageSuccess(state.value !== undefined),
    getKey: async (key) =>
      state.unreadable ? storageFailure('getKey', key, 'SyntaxError') : storageSuccess(state.value ?? null),
    setKey: async (_key, value) => {
      state.value = JSON.parse(JSON.stringify(value));
      state.writes += 1;
      return STORED;
    },
  };
  return { state, storage };
}

describe('sync configuration store', () => {
  it('creates a configuration with a new client id on the first unlock, and writes it', async () => {
    const { state, storage } = memory();
    const config = createSyncConfigStoreInstance(() => storage);
    expect(await config.load(() => 'c-new')).toBe('created');
    expect(state.value).toMatchObject({ clientId: 'c-new', enabled: false });
  });

  it('reads a stored configuration over the defaults', async () => {
    const { storage } = memory({ enabled: true, clientId: 'c1', __decrypted: { apiKey: 'k' } });
    const config = createSyncConfigStoreInstance(() => storage);
    expect(await config.load(() => 'unused')).toBe('loaded');
    expect(get(config)).toMatchObject({ enabled: true, clientId: 'c1', serverToUse: 'prod' });
    expect(get(config).__decrypted).toMatchObject({ apiKey: 'k', accountId: 'default' });
  });

  it.each([
    ['unreadable', (s: ReturnType<typeof memory>['state']) => (s.unreadable = true)],
    ['of unknown presence', (s: ReturnType<typeof memory>['state']) => (s.cannotTell = true)],
  ])('never writes over a stored configuration that is %s, until a load reads it', async (_name, fault) => {
    const stored = { enabled: true, clientId: 'keep', __decrypted: { apiKey: 'k' } };
    const { state, storage } = memory(stored);
    fault(state);
    const config = createSyncConfigStoreInstance(() => storage);
    const newId = vi.fn(() => 'c-new');
    expect(await config.load(newId)).toBe('damaged');
    expect(get(config).enabled).toBe(false);
    expect((await config.save()).ok).toBe(false);
    expect(state.writes).toBe(0);
    expect(newId).not.toHaveBeenCalled();
    state.unreadable = false;
    state.cannotTell = false;
    expect(await config.load(newId)).toBe('loaded');
    expect((await config.save()).ok).toBe(true);
    expect(state.value).toMatchObject({ clientId: 'keep' });
  });

  it('forgets the access key and the ids on the locked event, and writes nothing until the next load', async () => {
    const secret = { apiKey: 'jyx_a_u_s_0f', accountId: 'a', userId: 'u', groupId: 'g' };
    const { state, storage } = memory({ enabled: true, clientId: 'c1', __decrypted: secret });
    const lock = createVaultLock();
    const config = createSyncConfigStoreInstance(() => storage, 'sync_config', lock);
    await config.load(() => 'unused');
    config.update((value) => ({ ...value, isRegistered: true }));
    lock.lock();
    expect(get(config)).toMatchObject({ enabled: true, clientId: '', isRegistered: false });
    expect(JSON.stringify(get(config))).not.toMatch(/jyx_|"a"|"u"|"g"/);
    expect((await config.save()).ok).toBe(false);
    expect(state.writes).toBe(0);
    expect(await config.load(() => 'unused')).toBe('loaded');
    expect(get(config).__decrypted).toEqual(secret);
    expect((await config.save()).ok).toBe(true);
  });
});

const KEY = 'sync_config';

/** Keeps JSON copies, as the real service does; a read can be held back and writes can fail. */
function recordingStorage(stored?: unknown) {
  const values = new Map<string, unknown>(stored === undefined ? [] : [[KEY, stored]]);
  const written: unknown[] = [];
  const control = { failWrites: 0, readGate: null as Promise<void> | null };
  const copy = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T;
  const storage: SyncConfigStorage = {
    hasKey: async (key) => storageSuccess(values.has(key)),
    getKey: async (key, defaultValue = null) => {
      await control.readGate;
      return storageSuccess(values.has(key) ? copy(values.get(key)) : defaultValue);
    },
    setKey: async (key, value): Promise<StorageResult<void>> => {
      await Promise.resolve();
      if (control.failWrites > 0) {
        control.failWrites -= 1;
        return storageFailure('setKey', key, 'disk full');
      }
      written.push(copy(value));
      values.set(key, copy(value));
      return STORED;
    },
  };
  return { storage, values, written, control };
}

/** A stored configuration in its read form: the envelope and the write's configuration beside the secret part. */
function readForm(fields: Record<string, unknown> = {}) {
  return {
    ...syncConfigDefaults(),
    clientId: '01hzzstoredclient',
    clientName: 'stored-name',
    isLocalStateDirty: true,
    __decrypted: { apiKey: 'stored-api-key', accountId: 'a', userId: 'u', groupId: 'g' },
    __encryptionConfig: { passwordSalt: { 0: 1 }, format: 4 },
    __encrypted: '{"encryptedB64":"…"}',
    ...fields,
  };
}

describe('saving the synchronisation configuration only when it changed', () => {
  it('writes nothing when memory says what is stored; a change, or an explicit save, writes it', async () => {
    const { storage, written } = recordingStorage(readForm());
    const config = createSyncConfigStoreInstance(() => storage);
    expect(await config.load(() => 'new')).toBe('loaded');

    // What every token change does: mark the state unsent, which it already is.
    config.update((value) => ({ ...value, isLocalStateDirty: true }));
    expect((await config.saveIfChanged()).ok).toBe(true);
    expect(written).toHaveLength(0);

    config.update((value) => ({ ...value, lastError: 'offline' }));
    expect((await config.saveIfChanged()).ok).toBe(true);
    expect(written).toHaveLength(1);
    expect((await config.saveIfChanged()).ok).toBe(true);
    expect(written).toHaveLength(1);

    // Writers that mean to write (a password change rewrites every file) always do.
    expect((await config.save()).ok).toBe(true);
    expect(written).toHaveLength(2);
  });

  it('does not take member order or the envelope of the last write for a change', async () => {
    const stored = readForm();
    const reordered = Object.fromEntries(Object.entries(stored).reverse());
    const { storage, written } = recordingStorage(reordered);
    const config = createSyncConfigStoreInstance(() => storage);
    await config.load(() => 'new');
    await config.saveIfChanged();
    expect(written).toHaveLength(0);
  });

  it('a configuration made at the first unlock is written once', async () => {
    const { storage, written } = recordingStorage();
    const config = createSyncConfigStoreInstance(() => storage);
    expect(await config.load(() => 'fresh-id')).toBe('created');
    expect(written).toHaveLength(1);
    await config.saveIfChanged();
    expect(written).toHaveLength(1);
  });

  it('after a failed write the next save writes again', async () => {
    const { storage, written, control } = recordingStorage(readForm());
    const config = createSyncConfigStoreInstance(() => storage);
    await config.load(() => 'new');
    config.update((value) => ({ ...value, lastError: 'offline' }));
    control.failWrites = 1;
    expect((await config.saveIfChanged()).ok).toBe(false);
    expect((await config.saveIfChanged()).ok).toBe(true);
    expect(written).toHaveLength(1);
  });

  it('a save asked for while the configuration loads waits for it, and never writes the defaults over it', async () => {
    const { storage, written, control } = recordingStorage(readForm());
    let release = () => undefined as void;
    control.readGate = new Promise<void>((resolve) => (release = resolve));
    const config = createSyncConfigStoreInstance(() => storage);
    const loading = config.load(() => 'new');
    const saving = config.save();
    const savingIfChanged = config.saveIfChanged();
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(written).toHaveLength(0);
    release();
    expect(await loading).toBe('loaded');
    expect((await saving).ok).toBe(true);
    expect((await savingIfChanged).ok).toBe(true);
    expect(written).toHaveLength(1);
    expect((written[0] as { __decrypted: { apiKey: string } }).__decrypted.apiKey).toBe('stored-api-key');
    expect(get(config).clientId).toBe('01hzzstoredclient');
  });

  it('a damaged stored configuration is never written, changed or not', async () => {
    const { storage, written } = recordingStorage({ enabled: true });
    const config = createSyncConfigStoreInstance(() => storage);
    expect(await config.load(() => 'new')).toBe('damaged');
    expect((await config.saveIfChanged()).ok).toBe(false);
    config.update((value) => ({ ...value, lastError: 'x' }));
    expect((await config.saveIfChanged()).ok).toBe(false);
    expect(written).toHaveLength(0);
  });
});
