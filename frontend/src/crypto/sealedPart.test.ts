import { describe, expect, it, vi } from 'vitest';
import { envelopeOf, newEncryptionConfig, parseEnvelope, sealedPartOf } from './index';

const config = await newEncryptionConfig('correct horse battery staple');
const iv = Uint8Array.from({ length: 12 }, (_, n) => n * 20);
const written = envelopeOf('c2VhbGVkIHRleHQ=', config, iv);

/** What `parseEnvelope` reads as the ciphertext and IV of an envelope. */
function parsedPart(text: string) {
  const parsed = parseEnvelope(text);
  return { encryptedB64: parsed.encryptedB64, encryptionIv: parsed.encryptionConfig.encryptionIv };
}

describe('sealedPartOf', () => {
  it.each([
    ['as written', written],
    ['with spaces', written.replaceAll(',"', ', "')],
    [
      'with members in another order',
      JSON.stringify({ encryptionConfig: JSON.parse(written).encryptionConfig, encryptedB64: 'YQ==' }),
    ],
    [
      'with an IV as an index object',
      written.replace(/"encryptionIv":\[[0-9,]*\]/, '"encryptionIv":{"0":1}'),
    ],
    ['with a zero format', written.replace('"format":4', '"format":0')],
    ['with leading zeros, which JSON refuses', written.replace('[0,20,', '[00,20,')],
  ])('reads an envelope %s as parseEnvelope does', (_, text) => {
    let expected: unknown;
    try {
      expected = parsedPart(text);
    } catch (error) {
      expect(() => sealedPartOf(text)).toThrow((error as Error).message);
      return;
    }
    expect(sealedPartOf(text)).toEqual(expected);
  });

  it('gives the sealed text and IV of a written envelope', () => {
    expect(sealedPartOf(written)).toEqual({ encryptedB64: 'c2VhbGVkIHRleHQ=', encryptionIv: iv });
  });

  it('refuses a format it cannot read, as parseEnvelope does', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const later = written.replace('"format":4', '"format":9');
    expect(() => parseEnvelope(later)).toThrow();
    expect(() => sealedPartOf(later)).toThrow(
      expect.objectContaining({ textKey: 'io.encryptionFormatError' }),
    );
  });
});
