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

type SharedConfig = Omit<StoredEncryptionConfig, 'encryptedEncryptionKey' | 'encryptionIv'>;

const HEAD = '{"encryptedB64":"';
const KEY_HEAD = '","encryptionConfig":{"encryptedEncryptionKey":"';
const IV_HEAD = '","encryptionIv":[';
const IV_TEXT = /^\[(?:\d{1,3}(?:,\d{1,3})*)?\]$/;
const MAX_SHARED = 16;

// Base64 text: JSON reads it as it stands (no escape, no control character).
const BASE64_TEXT = /^[A-Za-z0-9+/=]*$/;

// The parsed tails of the envelopes read lately, by their text: the envelopes of one write share theirs.
const sharedTails = new Map<string, SharedConfig | null>();

/** The members after the IV, when they are plain JSON naming none of the members read before them. */
function sharedConfig(tail: string): SharedConfig | null {
  let shared = sharedTails.get(tail);
  if (shared !== undefined) {
    return shared;
  }
  shared = null;
  if (tail.startsWith(',') && tail.endsWith('}}')) {
    try {
      const members = JSON.parse(`{${tail.slice(1, -1)}`) as Record<string, unknown>;
      const format = namedFormat(members.format);
      if (
        !Object.hasOwn(members, 'encryptedEncryptionKey') &&
        !Object.hasOwn(members, 'encryptionIv') &&
        READABLE_ENCRYPTION_FORMATS.includes(format)
      ) {
        shared = {
          passwordSalt: bytesFromJson(members.passwordSalt, false),
          passwordStretchSalt: bytesFromJson(members.passwordStretchSalt, false),
          userStretchedIv: bytesFromJson(members.userStretchedIv, false),
          format,
        };
      }
    } catch {
      shared = null;
    }
  }
  if (sharedTails.size >= MAX_SHARED) {
    sharedTails.clear();
  }
  sharedTails.set(tail, shared);
  return shared;
}

/**
 * An envelope in the form this system writes, read without parsing the members every envelope of a write repeats;
 * null for any other form, which JSON.parse reads.
 */
function quickEnvelope(text: string): ParsedEnvelope | null {
  if (!text.startsWith(HEAD)) {
    return null;
  }
  const b64End = text.indexOf('"', HEAD.length);
  if (b64End < 0 || !text.startsWith(KEY_HEAD, b64End)) {
    return null;
  }
  const keyStart = b64End + KEY_HEAD.length;
  const keyEnd = text.indexOf('"', keyStart);
  if (keyEnd < 0 || !text.startsWith(IV_HEAD, keyEnd)) {
    return null;
  }
  const ivStart = keyEnd + IV_HEAD.length - 1;
  const ivEnd = text.indexOf(']', ivStart);
  if (ivEnd < 0) {
    return null;
  }
  const encryptedB64 = text.slice(HEAD.length, b64End);
  const encryptedEncryptionKey = text.slice(keyStart, keyEnd);
  const ivText = text.slice(ivStart, ivEnd + 1);
  if (!BASE64_TEXT.test(encryptedB64) || !BASE64_TEXT.test(encryptedEncryptionKey) || !IV_TEXT.test(ivText)) {
    return null;
  }
  const shared = sharedConfig(text.slice(ivEnd + 1));
  if (!shared) {
    return null;
  }
  return {
    encryptedB64,
    encryptionConfig: {
      passwordSalt: new Uint8Array(shared.passwordSalt),
      passwordStretchSalt: new Uint8Array(shared.passwordStretchSalt),
      userStretchedIv: new Uint8Array(shared.userStretchedIv),
      encryptionIv: bytesFromJson(JSON.parse(ivText), false),
      encryptedEncryptionKey,
      format: shared.format,
    },
  };
}

/** Reads an envelope; byte fields count only as arrays here, an index object gives empty bytes. */
export function parseEnvelope(text: string): ParsedEnvelope {
  const quick = quickEnvelope(text);
  if (quick) {
    return quick;
  }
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

/**
 * Encrypts one secret part under the write's data key and the given IV; `envelopeOf` then wraps the result.
 * `text`: the part's JSON text, when the write already has it.
 */
export function sealSecretPart(
  value: unknown,
  dataKey: CryptoKey | null,
  iv: Uint8Array,
  text: string = JSON.stringify(value),
): Promise<string> {
  return encryptText(text, dataKey, iv);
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

/** Opens one secret part from its sealed bytes: its value, and its JSON text as it was sealed. */
export async function openSecretPart(
  sealed: Uint8Array<ArrayBuffer>,
  key: CryptoKey | null,
  iv: Uint8Array<ArrayBuffer>,
): Promise<{ value: unknown; text: string }> {
  const opened = await crypto.subtle.decrypt({ name: 'AES-GCM', iv }, usableKey(key), sealed);
  const text = utf8Decode(new Uint8Array(opened));
  return { value: JSON.parse(text), text };
}

export async function decryptSecretPart(
  encryptedB64: string,
  key: CryptoKey | null,
  iv: Uint8Array,
): Promise<unknown> {
  return JSON.parse(await decryptText(encryptedB64, key, iv));
}
