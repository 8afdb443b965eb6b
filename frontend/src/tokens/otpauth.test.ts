import { describe, expect, it } from 'vitest';
import fc from 'fast-check';
import { parseOtpauthUri } from './otpauth';

const SECRET = 'JBSWY3DPEHPK3PXP';

describe('parseOtpauthUri', () => {
  it.each([
    [`otpauth://totp/Example:alice?secret=${SECRET}&issuer=Example`, { key: SECRET, name: 'Example:alice' }],
    [`otpauth://totp/A%2BB?secret=${SECRET}`, { key: SECRET, name: 'A+B' }],
    [`otpauth://totp/A+B?secret=${SECRET}`, { key: SECRET, name: 'A B' }],
    [`otpauth://totp/${'n'.repeat(80)}?secret=${SECRET}`, { key: SECRET, name: 'n'.repeat(50) }],
    [`otpauth://totp/${'n'.repeat(49)}%F0%9F%98%80?secret=${SECRET}`, { key: SECRET, name: 'n'.repeat(49) }],
    [`otpauth://totp/x?secret=jbsw+y3dp`, { key: 'jbsw y3dp', name: 'x' }],
    [`otpauth://totp/x?secret=${SECRET}&algorithm=sha1&digits=6&period=30`, { key: SECRET, name: 'x' }],
    [`otpauth://totp/x#frag?secret=${SECRET}`, 'Invalid secret'],
    [`otpauth://hotp/x?secret=${SECRET}`, 'Invalid protocol'],
    [`OTPAUTH://totp/x?secret=${SECRET}`, 'Invalid protocol'],
    ['', 'Invalid protocol'],
    [`otpauth://totp/?secret=${SECRET}`, 'Invalid name'],
    [`otpauth://totp/%E0%A4%A?secret=${SECRET}`, 'Invalid name'],
    ['otpauth://totp/x', 'Invalid secret'],
    ['otpauth://totp/x?secret=ABC%3D%3D', 'Invalid secret'],
    [`otpauth://totp/x?secret=${SECRET}&algorithm=SHA256`, 'Invalid algorithm'],
    [`otpauth://totp/x?secret=${SECRET}&digits=8`, 'Invalid digits'],
    [`otpauth://totp/x?secret=${SECRET}&period=60`, 'Invalid period'],
  ])('%s', (link, expected) => {
    if (typeof expected === 'string') {
      expect(() => parseOtpauthUri(link, 50)).toThrow(new Error(expected));
      return;
    }
    expect(parseOtpauthUri(link, 50)).toEqual(expected);
  });

  const FIXED_ERRORS = [
    'Invalid protocol',
    'Invalid name',
    'Invalid secret',
    'Invalid algorithm',
    'Invalid digits',
    'Invalid period',
  ];

  it('answers any text with a result or an "Invalid" error that quotes nothing of it', () => {
    fc.assert(
      fc.property(fc.string({ unit: 'binary' }), (tail) => {
        const link = `otpauth://totp/${tail}`;
        try {
          const result = parseOtpauthUri(link, 50);
          return result.name.length <= 50;
        } catch (error) {
          // One of the fixed texts: nothing of the link can be in it (a tail such as "ali" may still occur in
          // "Invalid", so a substring test would fail on texts the link never supplied).
          return FIXED_ERRORS.includes((error as Error).message);
        }
      }),
    );
  });
});
