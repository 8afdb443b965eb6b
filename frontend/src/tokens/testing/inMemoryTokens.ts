// A token store over an in-memory vault of `count` generated tokens, for the timing runs.
import { writable } from 'svelte/store';
import { appConfig } from '../../config/appConfig';
import { base32Encode } from '../base32';
import type { TokensStorage, TokensSyncConfiguration } from '../storeServices';
import type { TokenRecord } from '../tokenRecord';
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
    subscribe: writable('ready' as const).subscribe,
    hasKey: () => Promise.resolve(true),
    getKey: () => Promise.resolve({ format: 4, modified_at: 0, config: records }),
    setKey: () => Promise.resolve(true),
    encryptFields: (_key, value) => Promise.resolve(value),
    decryptFields: (_key, value) => Promise.resolve(value),
  };
  const store = new TokensStore(
    storage,
    { syncDown: () => Promise.resolve(false), syncUp: () => Promise.resolve(false) },
    writable({} as TokensSyncConfiguration),
    {
      toasts: { add: () => undefined },
      translate: (key) => key,
      loadCatalogue: () => Promise.reject(new Error('none')),
    },
  );
  await store.loadFromStorage();
  return store;
}
