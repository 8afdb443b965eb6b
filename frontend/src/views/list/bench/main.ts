// Timing page for the token list: the real list, cards and token store over an in-memory vault of N tokens.
import { mount, tick } from 'svelte';
import { writable } from 'svelte/store';
import { inMemoryTokensStore } from '../../../tokens/testing/inMemoryTokens';
import BenchRoot from './BenchRoot.svelte';

const count = Number(new URLSearchParams(location.search).get('count') ?? 1000);
const tokens = await inMemoryTokensStore(count);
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
