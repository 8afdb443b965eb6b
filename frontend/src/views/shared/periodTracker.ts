/**
 * Decides, tick by tick, when a new code period has begun. It fires whenever the period number differs from the
 * one it last saw, so a tick that lands late (sleep, a throttled page, a clock jump) still fires once; watching
 * only for ticks in a period's first second would miss such periods and leave expired codes on screen.
 */
export interface PeriodTracker {
  /** True when the caller should emit its event for this tick. */
  tick(enabled: boolean, now: number): boolean;
}

export function createPeriodTracker(periodSeconds: number): PeriodTracker {
  const periodMs = periodSeconds * 1000;
  let lastPeriod: number | null = null;
  return {
    tick(enabled, now) {
      if (!enabled) {
        lastPeriod = null;
        return false;
      }
      const period = Math.floor(now / periodMs);
      if (lastPeriod === null) {
        lastPeriod = period;
        // Enabled mid-period: the codes are fresh; enabled in a period's first second: its start is now.
        return now - period * periodMs < 1000;
      }
      if (period === lastPeriod) {
        return false;
      }
      lastPeriod = period;
      return true;
    },
  };
}
