import { get } from 'svelte/store';
import { describe, expect, it, vi } from 'vitest';
import { createVaultLock } from '../session/vaultLock';
import { STORED, storageFailure, storageSuccess } from '../storage/storageResult';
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
