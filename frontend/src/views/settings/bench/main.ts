// Timing page for the look: a theme or accent click while the real list of N tokens is drawn beside the display
// section, from the click until the next frame.
import { mount, tick } from 'svelte';
import { appConfig } from '../../../config/appConfig';
import { inMemoryTokensStore } from '../../../tokens/testing/inMemoryTokens';
import BenchRoot from './BenchRoot.svelte';

// The large-screen platforms, which offer all three themes.
appConfig.platform = 'web';
const count = Number(new URLSearchParams(location.search).get('count') ?? 1000);
const tokens = await inMemoryTokensStore(count);
tokens.refresh('name');

mount(BenchRoot, {
  target: document.getElementById('quorix_app')!,
  props: { tokens, onPreferences: () => undefined },
});

const drawn = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

/** Milliseconds from the click until styles and layout are done (`work`) and until the next frame (`frame`). */
async function timedClick(selector: string): Promise<{ work: number; frame: number }> {
  await drawn();
  const target = document.querySelector<HTMLInputElement>(selector)!;
  const start = performance.now();
  target.click();
  await tick();
  void document.body.offsetHeight;
  const work = performance.now() - start;
  await drawn();
  return { work, frame: performance.now() - start };
}

Object.assign(window, {
  themeBench: {
    cards: () => document.querySelectorAll('[data-token-id]').length,
    click: (id: string) => timedClick(`[id="${id}"]`),
    rootClasses: () => document.querySelector('[data-path]')?.className ?? '',
  },
});
document.body.dataset.ready = 'true';
