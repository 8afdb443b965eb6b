import { cleanup, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { createFakeTokens, createViewContext, useEnglish } from '../shared/testContext';
import { BOTTOM_BAR_TEXT_SIZE } from '../header/bottomBar';
import ListWarmUp from './ListWarmUp.svelte';
import { resetListWarmUp, WARM_UP_CARDS, WARM_UP_ROUNDS } from './listWarmUp';

beforeEach(() => {
  useEnglish();
  resetListWarmUp();
  // Frames and the work that waits for them come when the test says, however busy the machine is.
  vi.useFakeTimers({
    toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'setTimeout', 'clearTimeout'],
  });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

// After the frame, and after the work that waited for it.
const frameDrawn = async () => {
  vi.advanceTimersToNextFrame();
  await vi.advanceTimersByTimeAsync(5);
  await tick();
};
const warmUpCards = () => [...document.querySelectorAll('[data-testid="list-warm-up"] [data-token-id]')];

it('draws its rounds of sample cards out of reach, new ones each frame, then nothing; once per page', async () => {
  const { context } = createViewContext(createFakeTokens());
  render(ListWarmUp, { context });
  const holder = screen.getByTestId('list-warm-up');
  expect(holder.getAttribute('aria-hidden')).toBe('true');
  expect(holder.hasAttribute('inert')).toBe(true);
  expect(holder.style.getPropertyValue('--qv-card-height')).toBe('112px');
  const seen = new Set<Element>();
  for (let round = 0; round < WARM_UP_ROUNDS; round += 1) {
    const cards = warmUpCards();
    expect(cards).toHaveLength(WARM_UP_CARDS);
    for (const card of cards) {
      expect(seen.has(card)).toBe(false);
      seen.add(card);
    }
    await frameDrawn();
  }
  expect(screen.queryByTestId('list-warm-up')).toBeNull();
  cleanup();
  render(ListWarmUp, { context });
  expect(screen.queryByTestId('list-warm-up')).toBeNull();
});

it("lays out a sample of the bottom bar's text size, which the password screen has none of", () => {
  const { context } = createViewContext(createFakeTokens());
  render(ListWarmUp, { context });
  const sample = screen.getByTestId('list-warm-up-bar-text');
  expect(sample.classList.contains(BOTTOM_BAR_TEXT_SIZE)).toBe(true);
  expect(screen.getByTestId('list-warm-up').contains(sample)).toBe(true);
});
