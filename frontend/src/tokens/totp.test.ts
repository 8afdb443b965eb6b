import { describe, expect, it, vi } from 'vitest';
import fc from 'fast-check';
import { clearCodeCache, codeCacheSize, formatCode, nextTotpCode, totpCode, warmUpCodes } from './totp';
import { base32Decode, base32Encode } from './base32';

const RFC_KEY = 'GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ';

describe('warmUpCodes', () => {
  it('keeps no sample key, and leaves the keys already held and their codes as they were', () => {
    clearCodeCache();
    expect(totpCode(RFC_KEY, 30, 59_000)).toBe('287082');
    warmUpCodes(300);
    expect(codeCacheSize()).toBe(1);
    expect(totpCode(RFC_KEY, 30, 59_000)).toBe('287082');
    clearCodeCache();
  });
});

describe('totpCode', () => {
  it.each([
    [59, '287082'],
    [1111111109, '081804'],
    [1111111111, '050471'],
    [1234567890, '005924'],
    [2000000000, '279037'],
    [20000000000, '353130'],
  ])('RFC 6238 vector at t=%i s', (seconds, code) => {
    expect(totpCode(RFC_KEY, 30, seconds * 1000)).toBe(code);
  });

  it('changes counter exactly at the period boundary', () => {
    const boundary = 1111111110 * 1000;
    expect(totpCode(RFC_KEY, 30, boundary - 1)).toBe(totpCode(RFC_KEY, 30, 1111111080 * 1000));
    expect(totpCode(RFC_KEY, 30, boundary)).not.toBe(totpCode(RFC_KEY, 30, boundary - 1));
    expect(totpCode(RFC_KEY, 30, boundary)).toBe(totpCode(RFC_KEY, 30, boundary + 29_999));
  });

  it.each([
    ['lower case', RFC_KEY.toLowerCase()],
    ['spaces between groups', 'GEZD GNBV GY3T QOJQ GEZD GNBV GY3T QOJQ'],
    ['trailing padding', `${RFC_KEY}====`],
    ['hyphens and apostrophes', "GEZD-GNBV-GY3T-QOJQ-GEZD'GNBV'GY3T-QOJQ"],
  ])('normalises %s', (_label, key) => {
    expect(totpCode(key, 30, 59_000)).toBe('287082');
  });

  it.each([[''], ['   '], ['===='], ['GEZD1'], ['ÄÖÜ'], [null], [undefined], [42]])(
    'gives no code for %j and logs without the key',
    (key) => {
      const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
      expect(totpCode(key, 30, 59_000)).toBeNull();
      expect(log).toHaveBeenCalledTimes(1);
      expect(JSON.stringify(log.mock.calls)).not.toContain('GEZD1');
      log.mockRestore();
    },
  );

  it('never throws and always answers six digits or null', () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    fc.assert(
      fc.property(fc.string({ unit: 'binary' }), fc.integer({ min: 0, max: 2 ** 40 }), (key, now) => {
        const code = totpCode(key, 30, now);
        return code === null || /^\d{6}$/.test(code);
      }),
    );
    log.mockRestore();
  });

  it('nextTotpCode is the code 10 s ahead', () => {
    const record = { __decrypted: { key: RFC_KEY } };
    expect(nextTotpCode(record, 49_500)).toBe('287082');
    expect(nextTotpCode({}, 0)).toBeNull();
  });
});

describe('formatCode', () => {
  it.each([
    ['123456', '123 456'],
    ['012345', '012 345'],
    ['', ''],
    [null, ''],
    [undefined, ''],
    ['12', '12 '],
  ])('%j shows as %j', (code, shown) => {
    expect(formatCode(code)).toBe(shown);
  });
});

describe('base32', () => {
  it('round-trips any bytes', () => {
    fc.assert(
      fc.property(fc.uint8Array({ maxLength: 64 }), (bytes) => {
        expect(base32Decode(base32Encode(bytes))).toEqual(bytes);
        expect(base32Decode(base32Encode(bytes, true))).toEqual(bytes);
      }),
    );
  });

  it('encodes the RFC 4648 vector', () => {
    expect(base32Encode(new TextEncoder().encode('foobar'), true)).toBe('MZXW6YTBOI======');
  });

  it('reads lower case as upper case', () => {
    expect(base32Decode('mzxw6ytboi')).toEqual(base32Decode('MZXW6YTBOI'));
  });

  // Each of these upper-cases to ASCII base32 letters, which must not make it a key.
  it.each([['GEZDß'], ['ſEZD'], ['ıEZD'], ['ﬀGEZ'], ['\u212aEZD']])(
    'refuses %s, a non-ASCII letter',
    (key) => {
      const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
      expect(() => base32Decode(key)).toThrow(/Invalid base32 character/);
      expect(totpCode(key, 30, 0)).toBeNull();
      log.mockRestore();
    },
  );
});
