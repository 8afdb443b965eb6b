import { describe, expect, it } from 'vitest';
import { hasReusedEnvelope } from './envelopeReuse';

const envelope = (sealed: string, iv: unknown[] | Record<string, number>, wrappedKey = 'S0sx') =>
  JSON.stringify({
    encryptedB64: sealed,
    encryptionConfig: { encryptedEncryptionKey: wrappedKey, encryptionIv: iv, passwordSalt: [1], format: 4 },
  });

describe('hasReusedEnvelope', () => {
  it.each([
    ['distinct envelopes of one write', [envelope('AAAA', [1]), envelope('BBBB', [2])], false],
    ['one envelope twice', [envelope('AAAA', [1]), envelope('AAAA', [1])], true],
    ['one ciphertext under another IV', [envelope('AAAA', [1]), envelope('AAAA', [2])], true],
    ['one IV under one data key', [envelope('AAAA', [1]), envelope('BBBB', [1])], true],
    [
      'one IV as an array and as an index object',
      [envelope('AAAA', [1, 2]), envelope('BBBB', { 0: 1, 1: 2 })],
      true,
    ],
    ['one ciphertext with spaces in its text', [envelope('AAAA', [1]), envelope('AA AA', [2])], true],
    ['one ciphertext with other unused trailing bits', [envelope('AA==', [1]), envelope('AB==', [2])], true],
    ['one IV with a byte written as text', [envelope('AAAA', [1, 2]), envelope('BBBB', ['01', 258])], true],
    [
      'one IV as an index object with a stray field',
      [envelope('AAAA', [1]), envelope('BBBB', { 0: 1, x: 9 })],
      true,
    ],
    [
      'one IV under one data key written with a line break',
      [envelope('AAAA', [1], 'S0VZ'), envelope('BBBB', [1], 'S0\nVZ')],
      true,
    ],
    ['one IV under two data keys', [envelope('AAAA', [1], 'S0sx'), envelope('BBBB', [1], 'S0sy')], false],
    ['a text that is not JSON, twice', ['damaged', 'damaged'], true],
    ['missing envelopes', [undefined, '', undefined, ''], false],
  ])('%s: %s', (_case, envelopes, reused) => {
    expect(hasReusedEnvelope(envelopes)).toBe(reused);
  });
});
