const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
// Both cases are looked up as they stand: upper-casing first would turn "ß" into "SS" and "ı" or "ſ" into ASCII
// letters, and so accept keys that the key check refuses.
const VALUES = new Map([
  ...[...ALPHABET].map((letter, index) => [letter, index] as const),
  ...[...ALPHABET.toLowerCase()].map((letter, index) => [letter, index] as const),
]);
// The same letters by code unit (ASCII only; other units read as undefined).
const IS_LETTER = new Uint8Array(128);
for (const letter of VALUES.keys()) {
  IS_LETTER[letter.charCodeAt(0)] = 1;
}

export class Base32Error extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'Base32Error';
  }
}

export interface Base32DecodeOptions {
  /**
   * Skip every character outside the alphabet instead of failing: the migration payload's reading of keys that
   * were stored without a check. Either way only ASCII letters count, whatever their case.
   */
  skipUnknown?: boolean;
}

/**
 * RFC 4648 base32 to bytes. Spaces are dropped, and so are hyphens and apostrophes (which the key check admits as
 * group separators), then trailing "=" padding; letters in either case; any other character fails, unless
 * `skipUnknown` is set. Leftover bits past the last whole byte are dropped.
 */
export function base32Decode(text: string, options: Base32DecodeOptions = {}): Uint8Array {
  const cleaned = options.skipUnknown ? text : text.replace(/[ '-]+/g, '').replace(/=+$/, '');
  const values: number[] = [];
  for (let position = 0; position < cleaned.length; position++) {
    const value = VALUES.get(cleaned[position]);
    if (value !== undefined) {
      values.push(value);
    } else if (!options.skipUnknown) {
      // Never quote the key: it is a secret.
      throw new Base32Error(`Invalid base32 character at position ${position}`);
    }
  }
  const bytes = new Uint8Array(Math.floor((values.length * 5) / 8));
  let buffer = 0;
  let bits = 0;
  let index = 0;
  for (const value of values) {
    buffer = ((buffer << 5) | value) & 0xffff;
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      bytes[index++] = (buffer >> bits) & 0xff;
    }
  }
  return bytes;
}

/**
 * How many bytes `base32Decode(text, { skipUnknown: true })` gives, told without decoding: the letters of the
 * alphabet in either case count, every other character is skipped.
 */
export function base32SkippingByteLength(text: string): number {
  let letters = 0;
  for (let position = 0; position < text.length; position++) {
    // By code unit, not by one-letter string: the export counts every key of the vault this way.
    if (IS_LETTER[text.charCodeAt(position)] === 1) {
      letters++;
    }
  }
  return Math.floor((letters * 5) / 8);
}

/** Bytes to RFC 4648 base32, with "=" padding when `padding` is set. */
export function base32Encode(bytes: Uint8Array, padding = false): string {
  let output = '';
  let buffer = 0;
  let bits = 0;
  for (const byte of bytes) {
    buffer = ((buffer << 8) | byte) & 0xffff;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      output += ALPHABET[(buffer >> bits) & 31];
    }
  }
  if (bits > 0) {
    output += ALPHABET[(buffer << (5 - bits)) & 31];
  }
  if (padding) {
    while (output.length % 8 !== 0) {
      output += '=';
    }
  }
  return output;
}
