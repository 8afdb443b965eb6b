// A token store over an in-memory vault of `count` generated tokens, for the timing runs.
import { writable } from 'svelte/store';
import { appConfig } from '../../config/appConfig';
import { createVaultLock } from '../../session/vaultLock';
import { STORED, storageSuccess } from '../../storage/storageResult';
import { base32Encode } from '../base32';
import type { TokensStorage, TokensSyncConfiguration } from '../storeServices';
import type { TokenRecord } from '../../model/tokenRecord';
import { TokensStore } from '../tokensStore';

export function generatedRecords(count: number): TokenRecord[] {
  return Array.from({ length: count }, (_, index) => ({
    ...appConfig.DEFAULT_TOKEN,
    id: `id-${index}`,
    lastOp: 1,
    pinned: index % 50 === 0,
    __decrypted: {
      name: `Account ${(index * 7919) % count} – service`,
      key: base32Encode(new TextEncoder().encode(`secret-number-${index}-padding`)),
      group: 'default',
      icon: '',
      iconName: '',
    },
  }));
}

/** Loaded and ready; nothing it saves goes anywhere. */
export async function inMemoryTokensStore(count: number): Promise<TokensStore> {
  const records = generatedRecords(count);
  const storage: TokensStorage = {
    hasKey: () => Promise.resolve(storageSuccess(true)),
    getKey: () => Promise.resolve(storageSuccess({ format: 4, modified_at: 0, config: records })),
    setKey: () => Promise.resolve(STORED),
    encryptFields: (_key, value) => Promise.resolve(value),
    decryptFields: (_key, value) => Promise.resolve(value),
  };
  const store = new TokensStore(
    storage,
    { syncDown: () => Promise.resolve(false), syncUp: () => Promise.resolve(false) },
    Object.assign(writable({} as TokensSyncConfiguration), { save: () => Promise.resolve(STORED) }),
    {
      lock: createVaultLock(),
      loadCatalogue: () => Promise.reject(new Error('none')),
    },
  );
  await store.loadFromStorage();
  return store;
}
