import { afterEach, describe, expect, it, vi } from 'vitest';
import { generatePassword, secureRandomBelow } from './generatePassword';

// Five consonant-vowel pairs, one symbol and a 1–2 digit run, pieces in any order.
const SHAPE = /^(?:[bcdfghjklmnpqrstvwxyz][aeou]|[+*\-?&=]|[2-9]{1,2})+$/;

describe('generatePassword', () => {
  afterEach(() => vi.restoreAllMocks());

  it('always has the required pieces, over many draws', () => {
    const lengths = new Set<number>();
    for (let i = 0; i < 2000; i++) {
      const password = generatePassword();
      lengths.add(password.length);
      expect(password).toMatch(SHAPE);
      expect(password.replace(/[^a-z]/g, '')).toHaveLength(10);
      expect(password).not.toMatch(/i/);
      expect(password.match(/[+*\-?&=]/g)).toHaveLength(1);
      const digits = password.match(/[0-9]+/g) ?? [];
      expect(digits).toHaveLength(1);
      expect(digits[0]).toMatch(/^[2-9]{1,2}$/);
      // Syllables stay whole: letters come in consonant-vowel pairs between the other pieces.
      for (const run of password.split(/[^a-z]+/).filter(Boolean)) {
        expect(run).toMatch(/^(?:[bcdfghjklmnpqrstvwxyz][aeou])+$/);
      }
    }
    expect([...lengths].sort()).toEqual([12, 13]);
  });

  it('draws from the secure source only', () => {
    const random = vi.spyOn(Math, 'random');
    const secure = vi.spyOn(crypto, 'getRandomValues');
    generatePassword();
    expect(random).not.toHaveBeenCalled();
    expect(secure).toHaveBeenCalled();
  });

  it('rejects draws above the largest multiple of the bound (no modulo bias)', () => {
    const draws = [2 ** 32 - 1, 2 ** 32 - 2, 7];
    vi.spyOn(crypto, 'getRandomValues').mockImplementation((array) => {
      (array as Uint32Array)[0] = draws.shift() ?? 0;
      return array;
    });
    // 2^32 mod 6 = 4: the top four values would favour 0–3, so they are drawn again.
    expect(secureRandomBelow(6)).toBe(1);
    expect(draws).toHaveLength(0);
  });

  it('spreads choices evenly', () => {
    const counts = new Array(6).fill(0);
    for (let i = 0; i < 60000; i++) {
      counts[secureRandomBelow(6)] += 1;
    }
    for (const count of counts) {
      expect(Math.abs(count - 10000)).toBeLessThan(500);
    }
  });
});
