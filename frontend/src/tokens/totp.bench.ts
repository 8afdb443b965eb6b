import { bench, describe } from 'vitest';
import { base32Encode } from './base32';
import { totpCode } from './totp';

// One list refresh computes the code of every token; it must fit in one frame (16 ms) for 5,000 tokens.
const keys = Array.from({ length: 5000 }, (_, index) =>
  base32Encode(new TextEncoder().encode(`secret-number-${index}-padding`)),
);

describe('list refresh', () => {
  bench(
    'codes of 5,000 tokens',
    () => {
      const now = Date.now();
      for (const key of keys) {
        totpCode(key, 30, now);
      }
    },
    { time: 1000 },
  );
});
