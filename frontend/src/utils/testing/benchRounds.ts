// Runs of the in-process benchmarks: every case once per round, so that a machine that slows down meanwhile
// weighs on every case alike, and each figure as its median with the lowest and highest run.

/** Rounds of a benchmark: `RUNS`, else 5. */
export const benchRounds = (): number => Math.max(1, Number(process.env.RUNS ?? 5) || 5);

/** Bench options for a function that runs one round: exactly `benchRounds()` calls, and `warmup` before them. */
export const roundOptions = (warmup = 0) => ({
  iterations: benchRounds(),
  warmupIterations: warmup,
  warmupTime: 0,
  time: 0,
});

export function medianOf(values: readonly number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

/** "412 ms (398–530)": the median and the lowest–highest run. */
export function spreadText(values: readonly number[], unit = 'ms', digits = 0): string {
  if (values.length === 0) {
    return 'n/a';
  }
  const shown = (value: number) => value.toFixed(digits);
  const median = `${shown(medianOf(values))} ${unit}`;
  return values.length > 1
    ? `${median} (${shown(Math.min(...values))}–${shown(Math.max(...values))})`
    : median;
}

/** "target ≤ 16 ms: met", judged on the median of the runs. */
export function targetVerdict(values: readonly number[], target: number, unit = 'ms'): string {
  return `target ≤ ${target} ${unit}: ${medianOf(values) <= target ? 'met' : 'MISSED'}`;
}

/**
 * One round: `measure` once for every case, in order. `runs` holds each case's figures, run by run, leaving out
 * the first `warmup` rounds.
 */
export function roundsOf<Case, Figures>(
  cases: readonly Case[],
  measure: (item: Case) => Promise<Figures> | Figures,
  warmup = 0,
) {
  const runs = new Map<Case, Figures[]>(cases.map((item) => [item, []]));
  let rounds = 0;
  const round = async (): Promise<void> => {
    const kept = rounds >= warmup;
    rounds += 1;
    for (const item of cases) {
      const figures = await measure(item);
      if (kept) {
        runs.get(item)!.push(figures);
      }
    }
  };
  return { round, runs };
}

/** Keeps the time of every call of `work`: the samples of an operation the bench runner calls again and again. */
export function timedSamples<Args extends unknown[]>(work: (...args: Args) => unknown) {
  const samples: number[] = [];
  const call = (...args: Args): void => {
    const start = performance.now();
    work(...args);
    samples.push(performance.now() - start);
  };
  return { call, samples };
}
