import { cleanup, render } from '@testing-library/svelte';
import { writable } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appConfig } from '../../config/appConfig';
import { timerTick } from '../../stores/index';
import TimerListener from './TimerListener.svelte';

const START = Date.UTC(2025, 0, 1, 12, 0, 10);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(START);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function mount(enabled = true) {
  const timer = writable(timerTick(30, Date.now()));
  const onTrigger = vi.fn();
  const onperiodicEvent = vi.fn();
  const view = render(TimerListener, {
    props: { enabled, onTrigger, onperiodicEvent },
    context: new Map<string, unknown>([
      ['appConfig', appConfig],
      ['timer', timer],
    ]),
  });
  /** Moves the clock on in 150 ms ticks, as the shared timer does. */
  const run = (ms: number) => {
    for (let elapsed = 0; elapsed < ms; elapsed += 150) {
      vi.setSystemTime(Date.now() + 150);
      timer.set(timerTick(30, Date.now()));
    }
  };
  const jump = (ms: number) => {
    vi.setSystemTime(Date.now() + ms);
    timer.set(timerTick(30, Date.now()));
  };
  return { view, run, jump, onTrigger, onperiodicEvent };
}

describe('TimerListener', () => {
  it('emits exactly one event per code period', () => {
    const { run, onTrigger, onperiodicEvent } = mount();
    run(19_000);
    expect(onTrigger).toHaveBeenCalledTimes(0);
    run(1500);
    expect(onTrigger).toHaveBeenCalledTimes(1);
    run(60_000);
    expect(onTrigger).toHaveBeenCalledTimes(3);
    expect(onperiodicEvent).toHaveBeenCalledTimes(3);
  });

  it('emits once after a jump that skips first seconds (sleep, a throttled page)', () => {
    const { run, jump, onTrigger } = mount();
    jump(45_000);
    expect(onTrigger).toHaveBeenCalledTimes(1);
    run(600);
    jump(125_000);
    jump(150);
    expect(onTrigger).toHaveBeenCalledTimes(2);
  });

  it('stays silent while disabled', async () => {
    const { view, run, onTrigger } = mount(false);
    run(40_000);
    expect(onTrigger).not.toHaveBeenCalled();
    await view.rerender({ enabled: true });
    run(30_000);
    expect(onTrigger).toHaveBeenCalledTimes(1);
  });
});
