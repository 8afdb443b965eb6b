import { appConfig } from '../config/appConfig';

const CONSONANTS = 'bcdfghjklmnpqrstvwxyz';
const VOWELS = 'aeou';
const SYMBOLS = '+*-?&=';
const DIGITS = '23456789';

/** A uniform whole number in [0, bound) from the secure source; rejection sampling avoids modulo bias. */
export function secureRandomBelow(bound: number): number {
  if (!Number.isInteger(bound) || bound < 1 || bound > 2 ** 32) {
    throw new RangeError('secureRandomBelow: bound out of range');
  }
  const limit = 2 ** 32 - (2 ** 32 % bound);
  const buffer = new Uint32Array(1);
  for (;;) {
    crypto.getRandomValues(buffer);
    if (buffer[0] < limit) {
      return buffer[0] % bound;
    }
  }
}

const pick = (alphabet: string): string => alphabet[secureRandomBelow(alphabet.length)];

/** Five consonant-vowel syllables, one symbol and one or two adjacent digits, pieces in a random order. */
export function generatePassword(): string {
  const pieces: string[] = [];
  for (let i = 0; i < Math.floor(appConfig.passwordMinLength / 2); i++) {
    pieces.push(pick(CONSONANTS) + pick(VOWELS));
  }
  pieces.push(pick(SYMBOLS));
  const digitCount = 1 + secureRandomBelow(2);
  let digits = '';
  for (let i = 0; i < digitCount; i++) {
    digits += pick(DIGITS);
  }
  pieces.push(digits);

  const result: string[] = [];
  while (pieces.length > 0) {
    result.push(pieces.splice(secureRandomBelow(pieces.length), 1)[0]);
  }
  return result.join('');
}
