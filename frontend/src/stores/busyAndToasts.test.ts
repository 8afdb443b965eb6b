import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createBusyState } from './busyState';
import { createToastQueue } from './toastQueue';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('busyState', () => {
  it('a delayed spinner stopped within 1,500 ms never shows', () => {
    const busy = createBusyState();
    const seen: boolean[] = [];
    busy.subscribe((value) => seen.push(value.isBusy));
    busy.startSpinner('addTokenConfig');
    vi.advanceTimersByTime(200);
    busy.stopSpinner('addTokenConfig');
    vi.advanceTimersByTime(5000);
    expect(seen.every((isBusy) => !isBusy)).toBe(true);
    expect(get(busy).running).toEqual([]);
  });

  it('stopping a delayed spinner leaves an immediate one running', () => {
    const busy = createBusyState();
    busy.startSpinner('syncUp', true);
    busy.startSpinner('doSyncDown');
    vi.advanceTimersByTime(200);
    busy.stopSpinner('doSyncDown');
    vi.advanceTimersByTime(5000);
    expect(get(busy)).toEqual({ running: ['syncUp'], isBusy: true });
  });

  it('a delayed spinner appears after 1,500 ms, once for two starts, and stops', () => {
    const busy = createBusyState();
    busy.startSpinner('doSyncDown');
    vi.advanceTimersByTime(1000);
    busy.startSpinner('doSyncDown');
    vi.advanceTimersByTime(1499);
    expect(get(busy).isBusy).toBe(false);
    vi.advanceTimersByTime(1);
    expect(get(busy).running).toEqual(['doSyncDown']);
    busy.stopSpinner('doSyncDown');
    expect(get(busy)).toEqual({ running: [], isBusy: false });
  });

  it.each([
    ['shown at once', true],
    ['shown after its delay', false],
  ])('a nested delayed start stopped early leaves the outer spinner of that name %s', (_label, immediate) => {
    const busy = createBusyState();
    busy.startSpinner('updateTokenConfig', immediate);
    vi.advanceTimersByTime(1500);
    busy.startSpinner('updateTokenConfig');
    vi.advanceTimersByTime(200);
    busy.stopSpinner('updateTokenConfig');
    vi.advanceTimersByTime(5000);
    expect(get(busy)).toEqual({ running: ['updateTokenConfig'], isBusy: true });
    busy.stopSpinner('updateTokenConfig');
    expect(get(busy)).toEqual({ running: [], isBusy: false });
  });

  it('a stop removes only the most recent entry of that name; an unknown stop changes nothing', () => {
    const busy = createBusyState();
    busy.startSpinner('syncUp', true);
    busy.startSpinner('passwordChange', true);
    busy.startSpinner('syncUp', true);
    busy.stopSpinner('syncUp');
    busy.stopSpinner('notRunning');
    expect(get(busy).running).toEqual(['syncUp', 'passwordChange']);
  });
});

describe('toastStore', () => {
  it("a toast's 6,000 ms start when the list first reads it", () => {
    const toasts = createToastQueue();
    const callback = vi.fn();
    toasts.add({ message: 'Saved', classes: 'qv-pill qv-pill-ok', callback });
    expect(get(toasts)).toBe(1);
    vi.advanceTimersByTime(60000);
    expect(get(toasts)).toBe(1);

    const [read] = toasts.get();
    expect(read.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    vi.advanceTimersByTime(5999);
    toasts.get(); // a second read does not re-arm
    vi.advanceTimersByTime(1);
    expect(get(toasts)).toBe(0);
    expect(callback).toHaveBeenCalledWith(expect.objectContaining({ message: 'Saved', id: read.id }));
  });

  it('gives copies with fresh ids and clear cancels every timer', () => {
    const toasts = createToastQueue();
    const toast = { message: 'a' };
    toasts.add(toast);
    toasts.add(toast);
    const list = toasts.get();
    expect(toast).toEqual({ message: 'a' });
    expect(list[0].id).not.toBe(list[1].id);
    list[0].message = 'changed';
    expect(toasts.get()[0].message).toBe('a');
    toasts.clear();
    expect(get(toasts)).toBe(0);
    toasts.add({ message: 'b' });
    vi.advanceTimersByTime(10000);
    expect(toasts.get().map((entry) => entry.message)).toEqual(['b']);
  });
});
