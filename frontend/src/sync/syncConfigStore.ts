import { get, writable, type Writable } from 'svelte/store';
import { appConfig } from '../config/appConfig';
import { vaultLock, type VaultLock } from '../session/vaultLock';
import { contentDigest } from '../storage/contentDigest';
import { STORED, storageFailure, type StorageResult } from '../storage/storageResult';
import { overlaySyncConfig, syncConfigDefaults, type SyncConfiguration } from './syncConfig';

/** What the configuration needs of the storage service. */
export interface SyncConfigStorage {
  hasKey(key: string): Promise<StorageResult<boolean>>;
  getKey(key: string, defaultValue?: unknown): Promise<StorageResult<unknown>>;
  setKey(key: string, value: unknown): Promise<StorageResult<void>>;
}

/**
 * "loaded": read from its file; "created": there was none, a new one with a fresh client id was written;
 * "damaged": the file is there but cannot be read (or whether it is there cannot be told). It is then left
 * untouched, synchronisation stays off and nothing is written under the key until a later load reads it.
 */
export type SyncConfigLoad = 'loaded' | 'created' | 'damaged';

export interface SyncConfigStore extends Writable<SyncConfiguration> {
  /** Reads the stored configuration at unlock; `newClientId` names a configuration made on the first unlock. */
  load(newClientId: () => string): Promise<SyncConfigLoad>;
  /**
   * Writes the whole configuration as it is in memory; refused while the stored one is damaged, and after a lock
   * until the next load (memory then holds no access key, and writing it would lose the stored one).
   */
  save(): Promise<StorageResult<void>>;
  /** Like `save`, but answers at once, writing nothing, when the stored configuration already says the same. */
  saveIfChanged(): Promise<StorageResult<void>>;
  /** Whether the stored configuration could not be read at the last load. */
  isDamaged(): boolean;
}

function readable(value: unknown): value is Partial<SyncConfiguration> {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) {
    return false;
  }
  // The secret part only ever comes out of its envelope: a record without one was not written by us.
  const secret = (value as { __decrypted?: unknown }).__decrypted;
  return typeof secret === 'object' && secret !== null && !Array.isArray(secret);
}

export function createSyncConfigStoreInstance(
  storage: () => SyncConfigStorage | null,
  key: string = appConfig.syncConfigStorageKey,
  lock: VaultLock = vaultLock,
): SyncConfigStore {
  const store = writable(syncConfigDefaults());
  let damaged = false;
  let locked = false;
  // The write that decides what the file holds (done or under way), by the digest of its content; for a file
  // just read, that content. Every encrypted write costs a PBKDF2, and most saves of the token store would write
  // the same configuration again.
  let latest: { digest: string; result: Promise<StorageResult<void>> } | null = null;
  let loading: Promise<SyncConfigLoad> | null = null;

  // The secret part (the access key and the ids) came out of the vault: it goes with the lock, and the next
  // unlock reads it again. The client id and the registration are forgotten too; the switches stay.
  lock.onLocked(() => {
    locked = true;
    latest = null;
    store.update((value) => ({
      ...value,
      clientId: '',
      isRegistered: false,
      __decrypted: syncConfigDefaults().__decrypted,
    }));
  });

  function keepDamaged(): SyncConfigLoad {
    damaged = true;
    latest = null;
    store.set({ ...syncConfigDefaults(), enabled: false, lastError: 'sync.configDamaged' });
    return 'damaged';
  }

  /** Why nothing may be written now, or null. */
  function refusal(service: SyncConfigStorage | null): StorageResult<void> | null {
    if (!service) {
      return storageFailure('setKey', key, 'No storage service');
    }
    if (damaged) {
      return storageFailure('setKey', key, 'The stored configuration cannot be read; it is kept as it is');
    }
    if (locked) {
      return storageFailure('setKey', key, 'The vault is locked');
    }
    return null;
  }

  async function write(): Promise<StorageResult<void>> {
    const service = storage();
    const refused = refusal(service);
    if (refused || !service) {
      return refused ?? storageFailure('setKey', key, 'No storage service');
    }
    const value = get(store);
    const entry = { digest: contentDigest(value), result: service.setKey(key, value) };
    latest = entry;
    const written = await entry.result;
    if (!written.ok && latest === entry) {
      // What the file holds now is not known.
      latest = null;
    }
    return written;
  }

  /** Writers wait for a load under way: until it ends, memory holds defaults, not the stored configuration. */
  async function afterLoad(): Promise<void> {
    await loading?.catch(() => undefined);
  }

  async function save(): Promise<StorageResult<void>> {
    await afterLoad();
    return write();
  }

  async function saveIfChanged(): Promise<StorageResult<void>> {
    await afterLoad();
    const entry = latest;
    if (!refusal(storage()) && entry && entry.digest === contentDigest(get(store))) {
      const written = await entry.result;
      if (written.ok) {
        return written;
      }
    }
    return write();
  }

  async function readStored(newClientId: () => string): Promise<SyncConfigLoad> {
    const service = storage();
    if (!service) {
      throw new Error('No storage service');
    }
    damaged = false;
    locked = false;
    latest = null;
    const exists = await service.hasKey(key);
    if (!exists.ok) {
      return keepDamaged();
    }
    if (!exists.value) {
      store.set({ ...syncConfigDefaults(), clientId: newClientId() });
      const written = await write();
      if (!written.ok) {
        console.error('Sync configuration not written', written.reason);
      }
      return 'created';
    }
    const read = await service.getKey(key, null);
    if (!read.ok || !readable(read.value)) {
      return keepDamaged();
    }
    store.set(overlaySyncConfig(read.value));
    latest = { digest: contentDigest(read.value), result: Promise.resolve(STORED) };
    return 'loaded';
  }

  async function load(newClientId: () => string): Promise<SyncConfigLoad> {
    const current = readStored(newClientId);
    loading = current;
    try {
      return await current;
    } finally {
      if (loading === current) {
        loading = null;
      }
    }
  }

  return {
    subscribe: store.subscribe,
    set: store.set,
    update: store.update,
    load,
    save,
    saveIfChanged,
    isDamaged: () => damaged,
  };
}

let instance: SyncConfigStore | null = null;

/** The one configuration store; its writers change it in memory and then `save` the whole record. */
export function createSyncConfigStore(storage?: SyncConfigStorage): SyncConfigStore {
  instance ??= createSyncConfigStoreInstance(() => storage ?? null);
  return instance;
}
