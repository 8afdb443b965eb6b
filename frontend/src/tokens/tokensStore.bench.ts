import { writable } from 'svelte/store';
import { bench, describe } from 'vitest';
import { appConfig } from '../config/appConfig';
import { base32Encode } from './base32';
import { indexBrandCatalogue, type BrandCatalogueFile } from './brands/catalogue';
import { updateIconsWith } from './brands/matchBrandIcon';
import type { TokensStorage, TokensSyncConfiguration } from './storeServices';
import type { TokenRecord } from './tokenRecord';
import { TokensStore } from './tokensStore';

// Targets: a refresh of 5,000 tokens (codes and sort) within one frame (16 ms); matching 1,000 names in 100 ms.
const records: TokenRecord[] = Array.from({ length: 5000 }, (_, index) => ({
  ...appConfig.DEFAULT_TOKEN,
  id: `id-${index}`,
  lastOp: 1,
  pinned: index % 50 === 0,
  __decrypted: {
    name: `Account ${(index * 7919) % 5000} – service`,
    key: base32Encode(new TextEncoder().encode(`secret-number-${index}-padding`)),
    group: 'default',
    icon: '',
    iconName: '',
  },
}));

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

// A catalogue of the real size, with multi-word names like the package's.
const words = ['cloud', 'bank', 'mail', 'games', 'studio', 'pay', 'hub', 'labs'];
const file: BrandCatalogueFile = {};
for (let index = 0; index < 3300; index += 1) {
  const title = `brand${index} ${words[index % words.length]}`;
  file[`brand${index}`] = {
    id: `brand${index}`,
    name: title,
    format: 'svg',
    keywords: [title, ...title.split(' ')],
  };
}
const catalogue = indexBrandCatalogue(file);
const names: TokenRecord[] = Array.from({ length: 1000 }, (_, index) => ({
  ...appConfig.DEFAULT_TOKEN,
  __decrypted: {
    name: index % 3 === 0 ? `brand${index}` : `My ${words[index % words.length]} account ${index}`,
    key: '',
    group: 'default',
    icon: '',
    iconName: '',
  },
}));

describe('token list', () => {
  bench('refresh of 5,000 tokens, codes and sort', () => store.refresh('name'), { time: 1000 });
  bench('updateIcons for an import of 1,000 names', () => updateIconsWith(names, catalogue), { time: 1000 });
});
