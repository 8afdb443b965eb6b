import { describe, expect, it } from 'vitest';
import { Base32Error, base32Decode, base32Encode, base32SkippingByteLength } from './base32';

describe('base32Decode', () => {
  it.each([
    ['A'.repeat(26), 16],
    ['', 0],
    ['A', 0],
  ])('%s gives %i bytes', (text, length) => {
    expect(base32Decode(text)).toHaveLength(length);
    expect(base32Decode(text, { skipUnknown: true })).toHaveLength(length);
  });

  it('reads group separators and either case as the clean upper-case key', () => {
    expect(base32Decode("ab cd-ef'gh")).toEqual(base32Decode('ABCDEFGH'));
    expect(base32Decode("ab cd-ef'gh", { skipUnknown: true })).toEqual(base32Decode('ABCDEFGH'));
  });

  it.each(['AB1C', 'AB=C', 'ABıC', 'ABſC', 'AB\u212aC'])(
    'refuses %s, or skips what is not in the alphabet',
    (text) => {
      expect(() => base32Decode(text)).toThrow(Base32Error);
      // Letters that would upper-case into the alphabet (dotless i, long s, the Kelvin sign) are skipped too.
      expect(base32Decode(text, { skipUnknown: true })).toEqual(base32Decode('ABC'));
    },
  );

  it('skips padding and anything else only when asked', () => {
    expect(base32Decode('MZXW6YTBOI======')).toEqual(new TextEncoder().encode('foobar'));
    expect(base32Decode('MZ.XW6/YTB+OI==', { skipUnknown: true })).toEqual(
      new TextEncoder().encode('foobar'),
    );
  });
});

describe('base32SkippingByteLength', () => {
  it.each(['', 'A', 'AB', 'jbsw y3dp-ehpk 3pxp', 'JBSWY3DPEHPK3PXP====', 'ß ı ſ 0189 ÄB', ' - '])(
    'tells the length that skipping decoding gives for %j',
    (text) => {
      expect(base32SkippingByteLength(text)).toBe(base32Decode(text, { skipUnknown: true }).length);
    },
  );
});

describe('base32Encode', () => {
  it.each([
    [16, 26],
    [20, 32],
    [0, 0],
  ])('%i bytes give %i characters without padding', (bytes, characters) => {
    expect(base32Encode(new Uint8Array(bytes).fill(0xa5))).toHaveLength(characters);
  });
});
