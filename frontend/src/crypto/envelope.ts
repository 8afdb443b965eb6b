import { bytesFromJson, fromBase64, toBase64, utf8Decode, utf8Encode } from './bytes';
import { READABLE_ENCRYPTION_FORMATS } from './constants';
import {
  encryptionFormatError,
  namedFormat,
  type EncryptionConfig,
  type StoredEncryptionConfig,
} from './encryptionConfig';
import { VaultCryptoError } from './failures';

export interface ParsedEnvelope {
  encryptedB64: string;
  encryptionConfig: StoredEncryptionConfig;
}

/** The configuration members an envelope repeats; only the IV differs between envelopes of one write. */
export type EnvelopeConfig = Pick<
  EncryptionConfig,
  | 'encryptedEncryptionKey'
  | 'encryptionIv'
  | 'passwordSalt'
  | 'passwordStretchSalt'
  | 'userStretchedIv'
  | 'format'
>;

function usableKey(key: CryptoKey | null | undefined): CryptoKey {
  if (!key) {
    throw new VaultCryptoError('No usable data key');
  }
  return key;
}

export async function encryptText(
  plaintext: string | Uint8Array,
  key: CryptoKey | null,
  iv: Uint8Array,
): Promise<string> {
  const bytes = typeof plaintext === 'string' ? utf8Encode(plaintext) : new Uint8Array(plaintext);
  try {
    const sealed = await crypto.subtle.encrypt(
      { name: 'AES-GCM', iv: new Uint8Array(iv) },
      usableKey(key),
      bytes,
    );
    return toBase64(new Uint8Array(sealed));
  } finally {
    bytes.fill(0);
  }
}

export async function decryptText(
  encryptedB64: string,
  key: CryptoKey | null,
  iv: Uint8Array,
): Promise<string> {
  const opened = await crypto.subtle.decrypt(
    { name: 'AES-GCM', iv: new Uint8Array(iv) },
    usableKey(key),
    fromBase64(encryptedB64),
  );
  return utf8Decode(new Uint8Array(opened));
}

const bytesText = (bytes: Uint8Array | undefined): string => `[${(bytes ?? []).join(',')}]`;

/** The envelope text after its IV, which every envelope of one write repeats. */
function sharedTail(configuration: EnvelopeConfig): string {
  return (
    `,"passwordSalt":${bytesText(configuration.passwordSalt)}` +
    `,"passwordStretchSalt":${bytesText(configuration.passwordStretchSalt)}` +
    `,"userStretchedIv":${bytesText(configuration.userStretchedIv)}` +
    `,"format":${JSON.stringify(configuration.format)}}}`
  );
}

// A write seals thousands of records under one configuration: its repeated text is built once per configuration.
const tails = new WeakMap<EnvelopeConfig, string>();

function envelopeText(
  encryptedB64: string,
  configuration: EnvelopeConfig,
  iv: Uint8Array | undefined,
): string {
  let tail = tails.get(configuration);
  if (tail === undefined) {
    tail = sharedTail(configuration);
    tails.set(configuration, tail);
  }
  return (
    `{"encryptedB64":${JSON.stringify(encryptedB64)}` +
    `,"encryptionConfig":{"encryptedEncryptionKey":${JSON.stringify(configuration.encryptedEncryptionKey)}` +
    `,"encryptionIv":${bytesText(iv)}${tail}`
  );
}

/** Whether the texts can be joined by hand; anything unusual takes JSON.stringify, which drops or converts it. */
function plainConfiguration(configuration: EnvelopeConfig): boolean {
  return (
    typeof configuration.encryptedEncryptionKey === 'string' &&
    Number.isFinite(configuration.format) &&
    [configuration.passwordSalt, configuration.passwordStretchSalt, configuration.userStretchedIv].every(
      (bytes) => bytes instanceof Uint8Array,
    )
  );
}

export function serializeEnvelope(encryptedB64: string, configuration: EnvelopeConfig): string {
  if (typeof encryptedB64 === 'string' && plainConfiguration(configuration)) {
    return envelopeText(encryptedB64, configuration, configuration.encryptionIv);
  }
  return JSON.stringify({
    encryptedB64,
    encryptionConfig: {
      encryptedEncryptionKey: configuration.encryptedEncryptionKey,
      encryptionIv: Array.from(configuration.encryptionIv ?? []),
      passwordSalt: Array.from(configuration.passwordSalt),
      passwordStretchSalt: Array.from(configuration.passwordStretchSalt),
      userStretchedIv: Array.from(configuration.userStretchedIv),
      format: configuration.format,
    },
  });
}

/** Reads an envelope; byte fields count only as arrays here, an index object gives empty bytes. */
export function parseEnvelope(text: string): ParsedEnvelope {
  const parsed: unknown = JSON.parse(text);
  const envelope = (parsed ?? {}) as Record<string, unknown>;
  const config = envelope.encryptionConfig as Record<string, unknown> | null | undefined;
  if (config === null || typeof config !== 'object') {
    throw new VaultCryptoError('Envelope has no encryptionConfig');
  }
  const format = namedFormat(config.format);
  if (!READABLE_ENCRYPTION_FORMATS.includes(format)) {
    throw encryptionFormatError();
  }
  return {
    encryptedB64: typeof envelope.encryptedB64 === 'string' ? envelope.encryptedB64 : '',
    encryptionConfig: {
      passwordSalt: bytesFromJson(config.passwordSalt, false),
      passwordStretchSalt: bytesFromJson(config.passwordStretchSalt, false),
      userStretchedIv: bytesFromJson(config.userStretchedIv, false),
      encryptionIv: bytesFromJson(config.encryptionIv, false),
      encryptedEncryptionKey:
        typeof config.encryptedEncryptionKey === 'string' ? config.encryptedEncryptionKey : '',
      format,
    },
  };
}

/** Encrypts one secret part under the write's data key and the given IV; `envelopeOf` then wraps the result. */
export function sealSecretPart(value: unknown, dataKey: CryptoKey | null, iv: Uint8Array): Promise<string> {
  return encryptText(JSON.stringify(value), dataKey, iv);
}

/** The envelope of one sealed secret part: the text, the IV it was sealed with and the write's configuration. */
export function envelopeOf(encryptedB64: string, configuration: EnvelopeConfig, iv: Uint8Array): string {
  if (plainConfiguration(configuration)) {
    return envelopeText(encryptedB64, configuration, iv);
  }
  return serializeEnvelope(encryptedB64, { ...configuration, encryptionIv: new Uint8Array(iv) });
}

/** Encrypts one secret part under the write's data key and the given IV, which the envelope then names. */
export async function encryptSecretPart(
  value: unknown,
  configuration: EncryptionConfig,
  iv: Uint8Array,
): Promise<string> {
  return envelopeOf(await sealSecretPart(value, configuration.encryptionKey, iv), configuration, iv);
}

export async function decryptSecretPart(
  encryptedB64: string,
  key: CryptoKey | null,
  iv: Uint8Array,
): Promise<unknown> {
  return JSON.parse(await decryptText(encryptedB64, key, iv));
}
