import { afterAll, bench, describe } from 'vitest';
import { spreadText, targetVerdict, timedSamples } from '../utils/testing/benchRounds';
import { base32Encode } from './base32';
import { totpCode } from './totp';

// One list refresh computes the code of every token; it must fit in one frame (16 ms) for 5,000 tokens. In Node:
// the median of the runs with the fastest and slowest, beside the runner's table.
const keys = Array.from({ length: 5000 }, (_, index) =>
  base32Encode(new TextEncoder().encode(`secret-number-${index}-padding`)),
);

const codes = timedSamples(() => {
  const now = Date.now();
  for (const key of keys) {
    totpCode(key, 30, now);
  }
});
afterAll(() => {
  console.log(
    `codes of 5,000 tokens, ${codes.samples.length} runs: ${spreadText(codes.samples, 'ms', 2)} ` +
      `(${targetVerdict(codes.samples, 16)})`,
  );
});

describe('list refresh', () => {
  bench('codes of 5,000 tokens', codes.call, { time: 1000 });
});
