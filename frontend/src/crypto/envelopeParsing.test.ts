import { afterEach, describe, expect, it, vi } from 'vitest';
import { envelopeOf, parseEnvelope } from './envelope';
import type { EnvelopeConfig } from './envelope';

const config = (seed: number): EnvelopeConfig => ({
  encryptedEncryptionKey: `wrapped+key/${seed}==`,
  encryptionIv: undefined,
  passwordSalt: Uint8Array.from({ length: 32 }, (_, n) => (n * seed) % 256),
  passwordStretchSalt: Uint8Array.from({ length: 32 }, (_, n) => (n + seed) % 256),
  userStretchedIv: Uint8Array.from({ length: 12 }, (_, n) => n ^ seed),
  format: 2,
});

const written = envelopeOf(
  'c2VhbGVkIHRleHQ=',
  config(3),
  Uint8Array.of(1, 2, 3, 250, 0, 9, 8, 7, 6, 5, 4, 3),
);
const tail = written.slice(written.indexOf(',"passwordSalt"'));
const head = (b64: string, key = 'k', iv = '[1,2,3]') =>
  `{"encryptedB64":"${b64}","encryptionConfig":{"encryptedEncryptionKey":"${key}","encryptionIv":${iv}`;

/** What JSON.parse makes of the text: the same text behind a leading space, which only JSON.parse reads. */
function parsedByJson(text: string): unknown {
  try {
    return parseEnvelope(` ${text}`);
  } catch (error) {
    return { threw: (error as Error).name };
  }
}

function parsed(text: string): unknown {
  try {
    return parseEnvelope(text);
  } catch (error) {
    return { threw: (error as Error).name };
  }
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe('reading an envelope', () => {
  it.each([
    ['as written', written],
    ['another write', envelopeOf('AAAA', config(7), Uint8Array.of(9, 9, 9))],
    ['an escaped ciphertext', head('ab\\/cd') + tail],
    ['an escaped key', head('abcd', 'k\\u0041') + tail],
    ['a raw line break', head('ab\ncd') + tail],
    ['bytes above 255 and an empty IV', head('abcd', 'k', '[300,1]') + tail.replace('[', '[256,')],
    ['an empty IV', head('abcd', 'k', '[]') + tail],
    ['an IV that is not bytes', head('abcd', 'k', '[1.5,-2]') + tail],
    ['an IV named again after', head('abcd') + tail.replace(',"format"', ',"encryptionIv":[9],"format"')],
    [
      'a key named again after',
      head('abcd') + tail.replace(',"format"', ',"encryptedEncryptionKey":"x","format"'),
    ],
    ['a member after the format', head('abcd') + tail.replace('}}', ',"later":{"a":[1]}}}')],
    [
      'salts as index objects',
      head('abcd') + ',"passwordSalt":{"0":1},"passwordStretchSalt":[],"userStretchedIv":[],"format":2}}',
    ],
    ['a format it cannot read', head('abcd') + tail.replace('"format":2', '"format":99')],
    ['the format as text', head('abcd') + tail.replace('"format":2', '"format":"2"')],
    ['a member after the configuration', head('abcd') + tail.replace(/}}$/, '},"more":1}')],
    ['text after the end', `${written}x`],
    ['white space after the end', `${written} `],
    ['a cut envelope', written.slice(0, -1)],
    ['no configuration members after the IV', `${head('abcd')}}}`],
  ])('reads %s as JSON.parse does', (_, text) => {
    expect(parsed(text)).toEqual(parsedByJson(text));
    // A second reading, with the shared members already known, gives the same again.
    expect(parsed(text)).toEqual(parsedByJson(text));
  });

  it('parses the members every envelope of one write repeats once, not for every envelope', () => {
    const envelopes = Array.from({ length: 20 }, (_, n) =>
      envelopeOf(`b64${n}`, config(5), Uint8Array.of(n, 1, 2)),
    );
    const parse = vi.spyOn(JSON, 'parse');
    const read = envelopes.map(parseEnvelope);
    const longParses = parse.mock.calls.filter(([text]) => String(text).length > 60);
    expect(longParses).toHaveLength(1);
    expect(
      read.map((envelope) => [envelope.encryptedB64, [...envelope.encryptionConfig.encryptionIv]]),
    ).toEqual(envelopes.map((_, n) => [`b64${n}`, [n, 1, 2]]));
    // Each envelope has bytes of its own: changing one changes no other.
    read[0].encryptionConfig.passwordSalt[0] = 77;
    expect(read[1].encryptionConfig.passwordSalt[0]).toBe(0);
  });
});
