// Timing page for the token list: the real list, cards and token store over an in-memory vault of N tokens.
import { mount, tick } from 'svelte';
import { writable } from 'svelte/store';
import { appConfig } from '../../../config/appConfig';
import { base32Encode } from '../../../tokens/base32';
import { TokensStore } from '../../../tokens/tokensStore';
import type { TokensStorage, TokensSyncConfiguration } from '../../../tokens/storeServices';
import type { TokenRecord } from '../../../tokens/tokenRecord';
import BenchRoot from './BenchRoot.svelte';

const count = Number(new URLSearchParams(location.search).get('count') ?? 1000);
const records: TokenRecord[] = Array.from({ length: count }, (_, index) => ({
  ...appConfig.DEFAULT_TOKEN,
  id: `id-${index}`,
  lastOp: 1,
  pinned: index % 50 === 0,
  __decrypted: {
    name: `Account ${(index * 7919) % count} service`,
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
const tokens = new TokensStore(
  storage,
  { syncDown: () => Promise.resolve(false), syncUp: () => Promise.resolve(false) },
  writable({} as TokensSyncConfiguration),
  {
    toasts: { add: () => undefined },
    translate: (key) => key,
    loadCatalogue: () => Promise.reject(new Error('none')),
  },
);
await tokens.loadFromStorage();
tokens.refresh('name');

const searchTerm = writable('');
mount(BenchRoot, { target: document.getElementById('quorix_app')!, props: { tokens, searchTerm } });

const drawn = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

/**
 * Milliseconds from the start of an action until the page is updated and laid out (`work`), and until the next
 * frame after it (`frame`, which also waits for the display's next refresh).
 */
async function timed(action: () => void): Promise<{ work: number; frame: number }> {
  await drawn();
  const start = performance.now();
  action();
  await tick();
  void document.body.offsetHeight;
  const work = performance.now() - start;
  await drawn();
  return { work, frame: performance.now() - start };
}

Object.assign(window, {
  listBench: {
    cards: () => document.querySelectorAll('[data-token-id]').length,
    refresh: () => timed(() => tokens.refresh('name')),
    type: (text: string) =>
      timed(() => {
        const field = document.getElementById('search.searchTerm') as HTMLInputElement;
        field.value = text;
        field.dispatchEvent(new Event('input', { bubbles: true }));
      }),
  },
});
document.body.dataset.ready = 'true';
