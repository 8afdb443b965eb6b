import { describe, expect, it } from 'vitest';
import { createPeriodTracker } from './periodTracker';

const at = (seconds: number) => Date.UTC(2025, 0, 1, 12, 0, 0) + seconds * 1000;

/** Feeds the tracker ticks at the given instants and returns the instants it fired at. */
function firings(instants: number[], enabled: (index: number) => boolean = () => true): number[] {
  const tracker = createPeriodTracker(30);
  return instants.filter((now, index) => tracker.tick(enabled(index), now));
}

describe('period tracker', () => {
  it('fires once per period although many ticks fall into its first second', () => {
    const ticks = Array.from({ length: 600 }, (_, index) => at(0) + 9900 + index * 150);
    expect(firings(ticks)).toEqual([at(30), at(60), at(90)]);
  });

  it('fires for a tick that lands late in a period (sleep, throttled page)', () => {
    expect(firings([at(5), at(47), at(48), at(95.5), at(300)])).toEqual([at(47), at(95.5), at(300)]);
  });

  it('fires once across a forward jump of many periods and once after a backward one', () => {
    expect(firings([at(1.5), at(1000), at(1000.15), at(10)])).toEqual([at(1000), at(10)]);
  });

  it('fires at once when enabled in a first second, at the next start when enabled mid-period', () => {
    expect(firings([at(30.4), at(30.55), at(31)])).toEqual([at(30.4)]);
    expect(firings([at(40), at(59.9), at(60.1)])).toEqual([at(60.1)]);
  });

  it('stays silent while disabled and starts afresh when enabled again', () => {
    const enabled = (index: number) => index !== 1;
    expect(firings([at(10), at(30), at(45), at(60)], enabled)).toEqual([at(60)]);
  });
});
