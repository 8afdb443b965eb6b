import { createCipheriv, hkdfSync, pbkdf2Sync } from 'node:crypto';
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  decryptSecretPart,
  deriveEncryptionConfig,
  encryptSecretPart,
  newEncryptionConfig,
  parseEnvelope,
  readStoredConfig,
  restoreEncryptionConfig,
  serializeEnvelope,
  toStoredConfig,
  utf8Encode,
} from './index';

const FORMAT_ERROR = 'This data is encrypted in a format that this version of ZEMO cannot read.';
const PASSWORD = 'correct horse battery staple';
const range = (from: number, count: number) => Uint8Array.from({ length: count }, (_, i) => from + i);
const passwordSalt = range(1, 16);
const stretchSalt = range(17, 16);
const wrappingIv = range(33, 16);
const dataKey = range(49, 32);
const dataIv = range(81, 12);

// The expected texts come from Node's own primitives, independently of the code under test.
function gcm(key: Uint8Array, iv: Uint8Array, plaintext: string): string {
  const cipher = createCipheriv('aes-256-gcm', key, iv);
  const sealed = Buffer.concat([cipher.update(plaintext, 'utf8'), cipher.final(), cipher.getAuthTag()]);
  return sealed.toString('base64');
}

function expectedWrappedKey(iterations: number): string {
  const passwordKey = pbkdf2Sync(PASSWORD, passwordSalt, iterations, 32, 'sha256');
  const stretched = new Uint8Array(hkdfSync('sha256', passwordKey, stretchSalt, 'zemo_encryption_key', 32));
  return gcm(stretched, wrappingIv, JSON.stringify(Array.from(dataKey)));
}

async function withFixedDataKey<T>(run: () => Promise<T>): Promise<T> {
  const fixed = await crypto.subtle.importKey('raw', dataKey, 'AES-GCM', true, ['encrypt', 'decrypt']);
  const spy = vi.spyOn(crypto.subtle, 'generateKey').mockResolvedValueOnce(fixed);
  try {
    return await run();
  } finally {
    spy.mockRestore();
  }
}

const secret = { name: 'Bank <b>', key: 'JBSWY3DPEHPK3PXP', group: 'default', icon: '', iconName: '' };

afterEach(() => {
  vi.restoreAllMocks();
});

describe('envelope known answer', () => {
  it('writes the exact envelope text and reads it back from the record-level form', async () => {
    const config = await withFixedDataKey(() =>
      deriveEncryptionConfig(utf8Encode(PASSWORD), passwordSalt, stretchSalt, wrappingIv),
    );
    const wrapped = expectedWrappedKey(600002);
    expect(config.encryptedEncryptionKey).toBe(wrapped);

    const envelope = await encryptSecretPart(secret, config, dataIv);
    const list = (bytes: Uint8Array) => `[${Array.from(bytes).join(',')}]`;
    expect(envelope).toBe(
      `{"encryptedB64":"${gcm(dataKey, dataIv, JSON.stringify(secret))}","encryptionConfig":{` +
        `"encryptedEncryptionKey":"${wrapped}","encryptionIv":${list(dataIv)},` +
        `"passwordSalt":${list(passwordSalt)},"passwordStretchSalt":${list(stretchSalt)},` +
        `"userStretchedIv":${list(wrappingIv)},"format":4}}`,
    );

    config.encryptionIv = dataIv;
    const storedText = JSON.stringify(toStoredConfig(config));
    expect(storedText).toBe(JSON.stringify(config));
    expect(storedText.startsWith('{"passwordSalt":{"0":1,"1":2,')).toBe(true);
    expect(storedText).toContain('"userStretchedKey":{},"encryptionKey":{},"encryptionIv":{"0":81,');

    const restored = await restoreEncryptionConfig(utf8Encode(PASSWORD), JSON.parse(storedText));
    const parsed = parseEnvelope(envelope);
    await expect(
      decryptSecretPart(parsed.encryptedB64, restored.encryptionKey, parsed.encryptionConfig.encryptionIv),
    ).resolves.toEqual(secret);
  });

  it('restores a format 2 configuration with 100,000 iterations and keeps its format', async () => {
    const stored = {
      passwordSalt: Array.from(passwordSalt),
      passwordStretchSalt: Array.from(stretchSalt),
      userStretchedIv: Array.from(wrappingIv),
      encryptionIv: Array.from(dataIv),
      encryptedEncryptionKey: expectedWrappedKey(100000),
      format: 2,
    };
    const restored = await restoreEncryptionConfig(PASSWORD, stored);
    expect(restored.format).toBe(2);
    const encryptedB64 = gcm(dataKey, dataIv, '{"witness":"ok"}');
    await expect(decryptSecretPart(encryptedB64, restored.encryptionKey, dataIv)).resolves.toEqual({
      witness: 'ok',
    });
  });
});

describe('failures', () => {
  it('a wrong password logs two fixed lines without configuration data and yields no value', async () => {
    const config = await newEncryptionConfig(utf8Encode(PASSWORD));
    const envelope = await encryptSecretPart(secret, config, config.encryptionIv!);
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});

    const restored = await restoreEncryptionConfig(utf8Encode('wrong password!'), toStoredConfig(config));
    expect(errors.mock.calls).toEqual([
      ['Failed to decrypt encryptionkey,raw data'],
      ['Full error is ', 'OperationError'],
    ]);
    expect(JSON.stringify(errors.mock.calls)).not.toContain(config.encryptedEncryptionKey);
    const parsed = parseEnvelope(envelope);
    await expect(
      decryptSecretPart(parsed.encryptedB64, restored.encryptionKey, parsed.encryptionConfig.encryptionIv),
    ).rejects.toThrow();
  });

  it('an altered ciphertext fails the tag check', async () => {
    const config = await newEncryptionConfig(utf8Encode(PASSWORD));
    const parsed = parseEnvelope(await encryptSecretPart(secret, config, config.encryptionIv!));
    const altered = (parsed.encryptedB64[0] === 'A' ? 'B' : 'A') + parsed.encryptedB64.slice(1);
    await expect(
      decryptSecretPart(altered, config.encryptionKey, parsed.encryptionConfig.encryptionIv),
    ).rejects.toThrow();
  });

  it.each([null, undefined, '', new Uint8Array(0)])('refuses the empty password %o', async (password) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    await expect(newEncryptionConfig(password)).rejects.toThrow('No password');
    await expect(
      restoreEncryptionConfig(password, readStoredConfig({ passwordSalt: [1, 2] })),
    ).rejects.toThrow('No password');
    expect(errors).toHaveBeenCalledWith(
      'Error generating encryption full config:',
      'No password: the vault is locked',
    );
  });

  it('an envelope that is not JSON or has no configuration throws', () => {
    expect(() => parseEnvelope('not json')).toThrow();
    expect(() => parseEnvelope('{"encryptedB64":"AA=="}')).toThrow();
  });
});

describe('formats and stored forms', () => {
  const envelopeWithFormat = (format: unknown) =>
    JSON.stringify({
      encryptedB64: 'AA==',
      encryptionConfig: { encryptedEncryptionKey: '', encryptionIv: [1], passwordSalt: [2], format },
    });

  it.each([5, 1, 99, '5', -3])('refuses format %o', (format) => {
    expect(() => parseEnvelope(envelopeWithFormat(format))).toThrow(FORMAT_ERROR);
    expect(() => parseEnvelope(envelopeWithFormat(format))).toThrow(
      expect.objectContaining({ textKey: 'io.encryptionFormatError' }),
    );
  });

  it.each([
    [undefined, 4],
    [null, 4],
    [0, 4],
    [2, 2],
    [3, 3],
    ['4', 4],
  ])('reads format %o as %o', (format, expected) => {
    expect(parseEnvelope(envelopeWithFormat(format)).encryptionConfig.format).toBe(expected);
  });

  it('refuses to restore a record-level configuration of an unknown format', async () => {
    await expect(restoreEncryptionConfig(PASSWORD, { passwordSalt: [1], format: 7 })).rejects.toThrow(
      FORMAT_ERROR,
    );
  });

  it('index-object and array configurations read to the same bytes; envelopes accept arrays only', () => {
    const arrays = {
      passwordSalt: [1, 2, 3],
      passwordStretchSalt: [4],
      userStretchedIv: [5, 6],
      encryptionIv: [7],
    };
    const objects = JSON.parse(
      JSON.stringify({
        ...arrays,
        ...Object.fromEntries(
          Object.entries(arrays).map(([field, bytes]) => [field, Uint8Array.from(bytes)]),
        ),
      }),
    );
    expect(objects.passwordSalt).toEqual({ 0: 1, 1: 2, 2: 3 });
    expect(readStoredConfig(objects)).toEqual(readStoredConfig(arrays));
    expect(readStoredConfig({})).toEqual({
      passwordSalt: new Uint8Array(0),
      passwordStretchSalt: new Uint8Array(0),
      userStretchedIv: new Uint8Array(0),
      encryptionIv: new Uint8Array(0),
      encryptedEncryptionKey: '',
      format: 4,
    });
    const envelope = parseEnvelope(JSON.stringify({ encryptedB64: '', encryptionConfig: objects }));
    expect(envelope.encryptionConfig.passwordSalt).toEqual(new Uint8Array(0));
  });
});

describe('freshness', () => {
  it('two writes differ in every fresh value', async () => {
    const [first, second] = await Promise.all([
      newEncryptionConfig(utf8Encode(PASSWORD)),
      newEncryptionConfig(utf8Encode(PASSWORD)),
    ]);
    for (const field of ['passwordSalt', 'passwordStretchSalt', 'userStretchedIv', 'encryptionIv'] as const) {
      expect(first[field]).not.toEqual(second[field]);
    }
    expect(first.encryptedEncryptionKey).not.toBe(second.encryptedEncryptionKey);
    const raw = async (key: CryptoKey | null) => new Uint8Array(await crypto.subtle.exportKey('raw', key!));
    expect(await raw(first.encryptionKey)).not.toEqual(await raw(second.encryptionKey));
    expect(await encryptSecretPart(secret, first, first.encryptionIv!)).not.toBe(
      await encryptSecretPart(secret, second, second.encryptionIv!),
    );
  });

  it('each envelope names the IV it used, so envelopes sharing the record-level IV still read', async () => {
    const config = await newEncryptionConfig(utf8Encode(PASSWORD));
    const shared = [
      await encryptSecretPart({ n: 1 }, config, config.encryptionIv!),
      await encryptSecretPart({ n: 2 }, config, config.encryptionIv!),
    ];
    const restored = await restoreEncryptionConfig(PASSWORD, toStoredConfig(config));
    for (const [index, text] of shared.entries()) {
      const parsed = parseEnvelope(text);
      expect(parsed.encryptionConfig.encryptionIv).toEqual(config.encryptionIv);
      await expect(
        decryptSecretPart(parsed.encryptedB64, restored.encryptionKey, parsed.encryptionConfig.encryptionIv),
      ).resolves.toEqual({ n: index + 1 });
    }
  });

  it('serializes an unusual configuration as JSON would', () => {
    const unusual = {
      encryptedEncryptionKey: 'k',
      encryptionIv: undefined,
      passwordSalt: Uint8Array.of(2),
      passwordStretchSalt: Uint8Array.of(3),
      userStretchedIv: Uint8Array.of(4),
      format: undefined as unknown as number,
    };
    expect(serializeEnvelope('QQ==', unusual)).toBe(
      '{"encryptedB64":"QQ==","encryptionConfig":{"encryptedEncryptionKey":"k","encryptionIv":[],' +
        '"passwordSalt":[2],"passwordStretchSalt":[3],"userStretchedIv":[4]}}',
    );
  });

  it('serializes an envelope member by member with byte fields as arrays', () => {
    const text = serializeEnvelope('QQ==', {
      encryptedEncryptionKey: 'k',
      encryptionIv: Uint8Array.of(1),
      passwordSalt: Uint8Array.of(2),
      passwordStretchSalt: Uint8Array.of(3),
      userStretchedIv: Uint8Array.of(4),
      format: 4,
    });
    expect(text).toBe(
      '{"encryptedB64":"QQ==","encryptionConfig":{"encryptedEncryptionKey":"k","encryptionIv":[1],' +
        '"passwordSalt":[2],"passwordStretchSalt":[3],"userStretchedIv":[4],"format":4}}',
    );
  });
});
