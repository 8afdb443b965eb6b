import { bytesFromJson, randomBytes, utf8Decode, utf8Encode, toBase64, fromBase64 } from './bytes';
import {
  DATA_IV_LENGTH,
  ENCRYPTION_FORMAT,
  PASSWORD_SALT_LENGTH,
  PBKDF2_ITERATIONS,
  STRETCH_SALT_LENGTH,
  WRAPPING_IV_LENGTH,
} from './constants';
import { EncryptionFormatError, VaultCryptoError, logCryptoFailure } from './failures';
import { derivePasswordKey, generateDataKey, importDataKey, stretchKey, type PasswordInput } from './keys';

/** The configuration of one encrypted write, fields in their stored order. */
export interface EncryptionConfig {
  passwordSalt: Uint8Array<ArrayBuffer>;
  passwordStretchSalt: Uint8Array<ArrayBuffer>;
  userStretchedIv: Uint8Array<ArrayBuffer>;
  userStretchedKey: CryptoKey | null;
  /** Null after an unwrap failure: every decryption with the configuration then fails. */
  encryptionKey: CryptoKey | null;
  encryptionIv: Uint8Array<ArrayBuffer> | undefined;
  encryptedEncryptionKey: string;
  format: number;
}

/** A configuration as read from storage or an envelope: bytes and texts, no keys. */
export interface StoredEncryptionConfig {
  passwordSalt: Uint8Array<ArrayBuffer>;
  passwordStretchSalt: Uint8Array<ArrayBuffer>;
  userStretchedIv: Uint8Array<ArrayBuffer>;
  encryptionIv: Uint8Array<ArrayBuffer>;
  encryptedEncryptionKey: string;
  format: number;
}

/** The record-level JSON form: byte fields as index objects, key material never written. */
export interface StoredConfigForm {
  passwordSalt: Record<string, number>;
  passwordStretchSalt: Record<string, number>;
  userStretchedIv: Record<string, number>;
  userStretchedKey: Record<string, never>;
  encryptionKey: Record<string, never>;
  encryptionIv?: Record<string, number>;
  encryptedEncryptionKey: string;
  format: number;
}

/** A named format (missing, null and 0 mean none) as a number; none reads as the current format. */
export function namedFormat(value: unknown): number {
  if (value === undefined || value === null || value === 0 || value === '') {
    return ENCRYPTION_FORMAT;
  }
  return Number(value);
}

export function encryptionFormatError(): EncryptionFormatError {
  return new EncryptionFormatError();
}

async function wrapDataKey(dataKey: CryptoKey, wrappingKey: CryptoKey, iv: Uint8Array): Promise<string> {
  const raw = new Uint8Array(await crypto.subtle.exportKey('raw', dataKey));
  const plaintext = utf8Encode(JSON.stringify(Array.from(raw)));
  raw.fill(0);
  try {
    const sealed = await crypto.subtle.encrypt(
      { name: 'AES-GCM', iv: new Uint8Array(iv) },
      wrappingKey,
      plaintext,
    );
    return toBase64(new Uint8Array(sealed));
  } finally {
    plaintext.fill(0);
  }
}

async function unwrapDataKey(
  wrapped: string,
  wrappingKey: CryptoKey,
  iv: Uint8Array,
  extractable: boolean,
): Promise<CryptoKey> {
  const opened = new Uint8Array(
    await crypto.subtle.decrypt(
      { name: 'AES-GCM', iv: new Uint8Array(iv) },
      wrappingKey,
      fromBase64(wrapped),
    ),
  );
  try {
    const numbers: unknown = JSON.parse(utf8Decode(opened));
    if (!Array.isArray(numbers) || numbers.length !== 32) {
      throw new VaultCryptoError('Wrapped data key has the wrong form');
    }
    const raw = Uint8Array.from(numbers, (element) => Number(element));
    try {
      return await importDataKey(raw, extractable);
    } finally {
      raw.fill(0);
    }
  } finally {
    opened.fill(0);
  }
}

/** `dataKey`: a data key made beforehand (see `startEncryptionConfig`); a fresh one otherwise. */
export async function deriveEncryptionConfig(
  password: PasswordInput,
  passwordSalt?: Uint8Array,
  passwordStretchSalt?: Uint8Array,
  userStretchedIv?: Uint8Array,
  dataKey?: Promise<CryptoKey>,
): Promise<EncryptionConfig> {
  const salt = passwordSalt ? new Uint8Array(passwordSalt) : randomBytes(PASSWORD_SALT_LENGTH);
  const stretchSalt = passwordStretchSalt
    ? new Uint8Array(passwordStretchSalt)
    : randomBytes(STRETCH_SALT_LENGTH);
  const wrappingIv = userStretchedIv ? new Uint8Array(userStretchedIv) : randomBytes(WRAPPING_IV_LENGTH);
  let userStretchedKey: CryptoKey;
  try {
    const passwordKey = await derivePasswordKey(password, salt, PBKDF2_ITERATIONS[ENCRYPTION_FORMAT]);
    userStretchedKey = await stretchKey(passwordKey, stretchSalt);
  } catch (error) {
    logCryptoFailure('Error generating encryption full config:', error);
    throw error;
  }
  const encryptionKey = await (dataKey ?? generateDataKey());
  return {
    passwordSalt: salt,
    passwordStretchSalt: stretchSalt,
    userStretchedIv: wrappingIv,
    userStretchedKey,
    encryptionKey,
    encryptionIv: undefined,
    encryptedEncryptionKey: await wrapDataKey(encryptionKey, userStretchedKey, wrappingIv),
    format: ENCRYPTION_FORMAT,
  };
}

/** A fresh configuration begun: its data key and IV come at once, the whole of it once the password is derived. */
export interface EncryptionConfigStart {
  dataKey: Promise<CryptoKey>;
  encryptionIv: Uint8Array<ArrayBuffer>;
  /** The configuration, with `dataKey` as its encryption key and `encryptionIv` as its IV. */
  config: Promise<EncryptionConfig>;
}

/**
 * Fresh salts and IVs: one write, one PBKDF2 (its fresh salt never hits the cache). The data key owes nothing to the
 * password, so a write can seal its records under it while the derivation runs; only the key's wrapping waits. It
 * is fresh too unless the write hands in the one its records were sealed under before (`dataKey`).
 */
export function startEncryptionConfig(
  password: PasswordInput,
  dataKey: Promise<CryptoKey> = generateDataKey(),
): EncryptionConfigStart {
  const encryptionIv = randomBytes(DATA_IV_LENGTH);
  const config = deriveEncryptionConfig(password, undefined, undefined, undefined, dataKey).then((made) => {
    made.encryptionIv = encryptionIv;
    return made;
  });
  return { dataKey, encryptionIv, config };
}

export function newEncryptionConfig(password: PasswordInput): Promise<EncryptionConfig> {
  const started = startEncryptionConfig(password);
  // Its own rejection is the configuration's as well; only one of the two need be heard.
  started.dataKey.catch(() => undefined);
  return started.config;
}

function isStoredEncryptionConfig(value: unknown): value is StoredEncryptionConfig {
  const record = value as StoredEncryptionConfig;
  return (
    record.passwordSalt instanceof Uint8Array &&
    record.passwordStretchSalt instanceof Uint8Array &&
    record.userStretchedIv instanceof Uint8Array
  );
}

/** Reads a record-level configuration; each byte field may be an index object or an array. */
export function readStoredConfig(stored: unknown): StoredEncryptionConfig {
  const record = (stored ?? {}) as Record<string, unknown>;
  return {
    passwordSalt: bytesFromJson(record.passwordSalt, true),
    passwordStretchSalt: bytesFromJson(record.passwordStretchSalt, true),
    userStretchedIv: bytesFromJson(record.userStretchedIv, true),
    encryptionIv: bytesFromJson(record.encryptionIv, true),
    encryptedEncryptionKey:
      typeof record.encryptedEncryptionKey === 'string' ? record.encryptedEncryptionKey : '',
    // The format read is kept: it decides the iteration count of the restore.
    format: namedFormat(record.format),
  };
}

/**
 * Derives the password key that restoring this stored configuration will need, into the derivation cache, and
 * nothing more: no unwrap, so a wrong password logs nothing here.
 */
export async function preparePasswordKey(
  password: PasswordInput,
  stored: StoredEncryptionConfig | StoredConfigForm | Record<string, unknown>,
): Promise<void> {
  const config = isStoredEncryptionConfig(stored) ? stored : readStoredConfig(stored);
  const iterations = PBKDF2_ITERATIONS[config.format];
  if (iterations !== undefined && config.passwordSalt.length > 0) {
    await derivePasswordKey(password, config.passwordSalt, iterations);
  }
}

/**
 * Restores the keys of a stored configuration (its bytes form, or its raw record-level JSON). `rewrappable`: the
 * data key may be wrapped again by a later write, which keeps it.
 */
export async function restoreEncryptionConfig(
  password: PasswordInput,
  stored: StoredEncryptionConfig | StoredConfigForm | Record<string, unknown>,
  rewrappable = false,
): Promise<EncryptionConfig> {
  const config = isStoredEncryptionConfig(stored) ? stored : readStoredConfig(stored);
  const iterations = PBKDF2_ITERATIONS[config.format];
  if (iterations === undefined) {
    throw encryptionFormatError();
  }
  let userStretchedKey: CryptoKey;
  try {
    const passwordKey = await derivePasswordKey(password, config.passwordSalt, iterations);
    userStretchedKey = await stretchKey(passwordKey, config.passwordStretchSalt);
  } catch (error) {
    logCryptoFailure('Error generating encryption full config:', error);
    throw error;
  }
  let encryptionKey: CryptoKey | null = null;
  try {
    encryptionKey = await unwrapDataKey(
      config.encryptedEncryptionKey,
      userStretchedKey,
      config.userStretchedIv,
      rewrappable,
    );
  } catch (error) {
    // Fixed lines only: the salts and the wrapped key are what an offline guessing attack needs.
    console.error('Failed to decrypt encryptionkey,raw data');
    logCryptoFailure('Full error is ', error);
  }
  return {
    passwordSalt: new Uint8Array(config.passwordSalt),
    passwordStretchSalt: new Uint8Array(config.passwordStretchSalt),
    userStretchedIv: new Uint8Array(config.userStretchedIv),
    userStretchedKey,
    encryptionKey,
    encryptionIv: new Uint8Array(config.encryptionIv),
    encryptedEncryptionKey: config.encryptedEncryptionKey,
    format: config.format,
  };
}

function indexObject(bytes: Uint8Array): Record<string, number> {
  const record: Record<string, number> = {};
  bytes.forEach((byte, index) => {
    record[String(index)] = byte;
  });
  return record;
}

/** The `__encryptionConfig` member of a stored record, exactly as JSON writes an in-memory configuration. */
export function toStoredConfig(config: EncryptionConfig): StoredConfigForm {
  return {
    passwordSalt: indexObject(config.passwordSalt),
    passwordStretchSalt: indexObject(config.passwordStretchSalt),
    userStretchedIv: indexObject(config.userStretchedIv),
    userStretchedKey: {},
    encryptionKey: {},
    ...(config.encryptionIv ? { encryptionIv: indexObject(config.encryptionIv) } : {}),
    encryptedEncryptionKey: config.encryptedEncryptionKey,
    format: config.format,
  };
}
