/** The elapsed part of the code period at a tick of the code clock. */
export function elapsedFraction(tick: { seconds: number; milliSeconds: number }, cycle: number): number {
  return ((tick.seconds % cycle) + tick.milliSeconds / 1000) / cycle;
}

export function phaseFlags(fraction: number, warningAfter: number, nextTokenAfter: number) {
  return { showWarning: fraction > warningAfter, showNextToken: fraction > nextTokenAfter };
}
