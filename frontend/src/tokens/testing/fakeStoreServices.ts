// Fakes of the token store's neighbours for its unit tests: a storage keeping JSON copies, a client whose answers
// the test sets, and a store put together over them.
import { get, writable } from 'svelte/store';
import { vi } from 'vitest';
import { appConfig } from '../../config/appConfig';
import type { TokenRecord } from '../../model/tokenRecord';
import { createVaultLock } from '../../session/vaultLock';
import { STORED, storageFailure, storageSuccess } from '../../storage/index';
import { indexBrandCatalogue } from '../brands/catalogue';
import type {
  SyncDownAnswer,
  SyncUpResponse,
  TokensStorage,
  TokensSyncConfigStore,
  TokensSyncConfiguration,
} from '../storeServices';
import { TokensStore, type TokensStoreOptions } from '../tokensStore';
import type { VaultDocument } from '../vaultDocument';

export const KEY = 'GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ';

/** Keeps JSON copies, as the real service does; reads and writes can be made to fail. */
export function fakeStorage() {
  const values = new Map<string, unknown>();
  const writes: string[] = [];
  const control = { failWrites: false, failConfigWrites: false, unreadable: false, wrongPassword: false };
  const copy = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T;
  const storage: TokensStorage = {
    hasKey: (key) => Promise.resolve(storageSuccess(values.has(key))),
    getKey: (key, defaultValue = null) => {
      if (control.unreadable && values.has(key)) {
        return Promise.resolve(storageFailure('getKey', key, 'damaged'));
      }
      return Promise.resolve(storageSuccess(values.has(key) ? copy(values.get(key)) : defaultValue));
    },
    setKey: async (key, value) => {
      await Promise.resolve();
      if (control.failWrites || (control.failConfigWrites && key === 'sync_config')) {
        return storageFailure('setKey', key, 'disk full');
      }
      writes.push(key);
      values.set(key, copy(value));
      return STORED;
    },
    encryptFields: (_key, value) => Promise.resolve({ ...copy(value), __encrypted: 'sealed' }),
    // Envelopes of this fake are the secret part's JSON text. As in the real service, a record whose envelope is
    // not JSON keeps it and gets no secret part, and a wrong password (a data key that does not unwrap) fails all.
    decryptFields: (_key, value) => {
      if (control.wrongPassword) {
        return Promise.reject(new Error('The data key cannot be unwrapped'));
      }
      const opened = copy(value) as { config?: { __encrypted?: string; __decrypted?: unknown }[] };
      for (const record of opened.config ?? []) {
        delete record.__decrypted;
        if (typeof record.__encrypted === 'string') {
          try {
            record.__decrypted = JSON.parse(record.__encrypted);
          } catch {
            // Damaged: kept sealed.
          }
        }
      }
      return Promise.resolve(opened);
    },
  };
  return { storage, values, writes, control };
}

export function fakeSyncer() {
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

export const syncDefaults = (): TokensSyncConfiguration => ({
  enabled: false,
  clientId: '',
  isLocalStateDirty: false,
  isErrorState: false,
  lastError: '',
  hasPasswordChange: false,
  lastSharedStateSid: '',
  lastSharedStateTs: '',
});

export function newRecord(name: string, key = KEY): TokenRecord {
  return {
    ...appConfig.DEFAULT_TOKEN,
    id: crypto.randomUUID(),
    __decrypted: { name, key, group: 'default', icon: '', iconName: '' },
  };
}

export const catalogue = indexBrandCatalogue({
  github: { id: 'github', name: 'GitHub', format: 'svg', keywords: ['github'] },
});

export function setup(
  sync: Partial<TokensSyncConfiguration> = {},
  loadCatalogue = () => Promise.resolve(catalogue),
  options: Pick<TokensStoreOptions, 'clockSkew'> = {},
) {
  const fakes = fakeStorage();
  const { syncer, uploads } = fakeSyncer();
  const config = writable<TokensSyncConfiguration>({ ...syncDefaults(), ...sync });
  const syncConfig: TokensSyncConfigStore = {
    ...config,
    save: () => fakes.storage.setKey('sync_config', get(config)),
  };
  const lock = createVaultLock();
  const store = new TokensStore(fakes.storage, syncer, syncConfig, { loadCatalogue, lock, ...options });
  return { ...fakes, syncer, uploads, syncConfig, lock, store };
}
