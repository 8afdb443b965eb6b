import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createRemainingSeconds, createTimerStore, remainingSecondsOf, timerTick } from './timer';

afterEach(() => {
  vi.useRealTimers();
});

describe('remainingSeconds', () => {
  it.each([
    [0, 30],
    [29400, 1],
    [29500, 1],
    [29600, 0],
    [30000, 30],
    [45200, 15],
  ])('elapsed %o ms in the minute gives %o', (elapsed, expected) => {
    expect(remainingSecondsOf(timerTick(30, Date.UTC(2024, 0, 1, 12, 0, 0) + elapsed), 30)).toBe(expected);
  });
});

describe('timer', () => {
  it('ticks every 150 ms only while subscribed, with the UTC second of the minute', () => {
    vi.useFakeTimers();
    vi.setSystemTime(Date.UTC(2024, 0, 1, 12, 0, 44, 900));
    const timer = createTimerStore(30, 150);
    const ticks: number[] = [];
    const stop = timer.subscribe((tick) => ticks.push(tick.seconds * 1000 + tick.milliSeconds));
    expect(get(timer)).toEqual({ secondsUntilTrigger: 14, seconds: 44, milliSeconds: 900 });
    vi.advanceTimersByTime(300);
    expect(ticks.slice(-2)).toEqual([45050, 45200]);
    expect(get(createRemainingSeconds(timer, 30))).toBe(15);
    stop();
    const count = ticks.length;
    vi.advanceTimersByTime(3000);
    expect(ticks).toHaveLength(count);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('the shared timer follows a clock installed after it was created', async () => {
    vi.resetModules();
    const { timer: shared } = await import('./timer');
    vi.useFakeTimers();
    vi.setSystemTime(Date.UTC(2024, 0, 1, 12, 0, 7, 250));
    expect(get(shared)).toEqual({ secondsUntilTrigger: 7, seconds: 7, milliSeconds: 250 });
  });
});
