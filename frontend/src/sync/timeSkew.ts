import { writable, type Readable } from 'svelte/store';

export interface TimeSkewSample {
  t0: unknown;
  t1: unknown;
  t2: unknown;
  t3: unknown;
}

export interface TimeSkewEstimate {
  roundTrip: number;
  skew: number;
  count: number;
}

export interface TimeSkewStore extends Readable<TimeSkewEstimate> {
  add(sample: TimeSkewSample): void;
  compute(): void;
}

// Times before the end of 2024 cannot come from a working clock on either side.
const EARLIEST_PLAUSIBLE_TIME = 1735603920000;
const MAX_SAMPLES = 51;

interface AcceptedSample {
  t0: number;
  t1: number;
  t2: number;
  t3: number;
}

function readTime(value: unknown): number | null {
  if (value === undefined || value === null || value === '') {
    return null;
  }
  const parsed = Number.parseInt(String(value), 10);
  return Number.isFinite(parsed) && parsed > EARLIEST_PLAUSIBLE_TIME ? parsed : null;
}

export function createTimeSkewStoreInstance(): TimeSkewStore {
  const estimate = writable<TimeSkewEstimate>({ roundTrip: 0, skew: 0, count: 0 });
  const samples: AcceptedSample[] = [];

  function compute(): void {
    const measured = samples
      .map(({ t0, t1, t2, t3 }) => ({ roundTrip: t3 - t0 - (t2 - t1), skew: (t1 - t0 + (t2 - t3)) / 2 }))
      .sort((a, b) => a.skew - b.skew);
    const n = measured.length;
    const kept = measured.slice(0, Math.max(0, (n > 5 ? Math.floor(0.75 * n) : n) - 1));
    if (kept.length === 0) {
      estimate.set({ roundTrip: 0, skew: 0, count: 0 });
      return;
    }
    const mean = (pickValue: (s: { roundTrip: number; skew: number }) => number) =>
      kept.reduce((sum, s) => sum + pickValue(s), 0) / kept.length;
    estimate.set({ roundTrip: mean((s) => s.roundTrip), skew: mean((s) => s.skew), count: kept.length });
  }

  function add(sample: TimeSkewSample): void {
    const accepted: Partial<AcceptedSample> = {};
    for (const field of ['t0', 't1', 't2', 't3'] as const) {
      const time = readTime(sample?.[field]);
      if (time === null) {
        return;
      }
      accepted[field] = time;
    }
    // A sliding window: the oldest sample goes, so the estimate follows a clock that is set or drifts.
    if (samples.length >= MAX_SAMPLES) {
      samples.shift();
    }
    samples.push(accepted as AcceptedSample);
    compute();
  }

  return { subscribe: estimate.subscribe, add, compute };
}

let instance: TimeSkewStore | null = null;

export function createTimeSkewStore(): TimeSkewStore {
  instance ??= createTimeSkewStoreInstance();
  return instance;
}
