import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { afterListStill, noteListScrolled, STILL_MS } from './listStill';

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'performance'] });
});

afterEach(() => {
  vi.useRealTimers();
});

it('runs after the next frame while the list stands still, and waits while it keeps scrolling', async () => {
  const done: string[] = [];
  afterListStill(() => done.push('still'));
  await vi.advanceTimersByTimeAsync(50);
  expect(done).toEqual(['still']);

  noteListScrolled();
  afterListStill(() => done.push('after the scroll'));
  const cancel = afterListStill(() => done.push('cancelled'));
  cancel();
  // Scrolled on again and again: nothing runs meanwhile.
  for (let step = 0; step < 5; step += 1) {
    await vi.advanceTimersByTimeAsync(STILL_MS / 2);
    noteListScrolled();
  }
  expect(done).toEqual(['still']);
  await vi.advanceTimersByTimeAsync(STILL_MS + 100);
  expect(done).toEqual(['still', 'after the scroll']);
});
