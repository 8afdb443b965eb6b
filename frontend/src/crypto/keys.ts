import {
  HASH_ALGORITHM,
  HKDF_INFO_TEXT,
  KEY_LENGTH_BITS,
  PBKDF2_ITERATIONS,
  ENCRYPTION_FORMAT,
} from './constants';
import { utf8Encode } from './bytes';
import { VaultCryptoError, logCryptoFailure } from './failures';
import { derivationPool } from './derivationPool';
import { derivationCacheKey, keyDerivationCache } from './keyDerivationCache';

/** The vault password as the user store holds it: UTF-8 bytes, or a text for a moment after a biometric read. */
export type PasswordInput = Uint8Array | string | null | undefined;

const AES_GCM = { name: 'AES-GCM', length: KEY_LENGTH_BITS } as const;

/** A locked vault holds the empty text; Web Crypto would accept it, so the derivation refuses it itself. */
export function passwordBytes(password: PasswordInput): Uint8Array<ArrayBuffer> {
  if (password === null || password === undefined || password.length === 0) {
    throw new VaultCryptoError('No password: the vault is locked');
  }
  return typeof password === 'string' ? utf8Encode(password) : new Uint8Array(password);
}

// Derivations under way, by cache key: a second caller of the same derivation waits for the first.
const inFlight = new Map<string, Promise<CryptoKey>>();

/**
 * PBKDF2 of the password, kept only as HKDF input: the key cannot be exported, so neither the cache nor anything
 * that reaches it can read the derived bytes back. The derivation itself runs in a worker where the page can
 * have one, so that independent derivations overlap.
 */
export async function derivePasswordKey(
  password: PasswordInput,
  salt: Uint8Array,
  iterations: number = PBKDF2_ITERATIONS[ENCRYPTION_FORMAT],
): Promise<CryptoKey> {
  const secret = passwordBytes(password);
  // Taken with the password: a lock from here on makes the result unfit for the cache.
  const generation = keyDerivationCache.generation;
  try {
    if (salt.length === 0) {
      throw new VaultCryptoError('No password salt');
    }
    const cacheKey = derivationCacheKey(secret, salt, iterations);
    const cached = keyDerivationCache.get(cacheKey);
    if (cached) {
      return cached;
    }
    let derivation = inFlight.get(cacheKey);
    if (!derivation) {
      derivation = deriveAndCache(cacheKey, secret, salt, iterations, generation);
      inFlight.set(cacheKey, derivation);
      const forget = () => inFlight.delete(cacheKey);
      derivation.then(forget, forget);
    }
    return await derivation;
  } finally {
    secret.fill(0);
  }
}

async function deriveAndCache(
  cacheKey: string,
  secret: Uint8Array,
  salt: Uint8Array,
  iterations: number,
  generation: number,
): Promise<CryptoKey> {
  const bits = await derivationPool.derive(secret, salt, iterations);
  let key: CryptoKey;
  try {
    key = await crypto.subtle.importKey('raw', bits, 'HKDF', false, ['deriveKey']);
  } finally {
    bits.fill(0);
  }
  keyDerivationCache.insert(cacheKey, key, generation);
  return key;
}

/** HKDF from the password key to the key-wrapping key, which cannot be exported either. */
export async function stretchKey(
  key: CryptoKey,
  salt: Uint8Array,
  info: Uint8Array = utf8Encode(HKDF_INFO_TEXT),
  length = KEY_LENGTH_BITS,
  hash = HASH_ALGORITHM,
): Promise<CryptoKey> {
  if (hash !== HASH_ALGORITHM) {
    throw new VaultCryptoError('Invalid stretchKey hash algorithm');
  }
  return crypto.subtle.deriveKey(
    { name: 'HKDF', hash, salt: new Uint8Array(salt), info: new Uint8Array(info) },
    key,
    { name: 'AES-GCM', length },
    false,
    ['encrypt', 'decrypt'],
  );
}

export async function generateDataKey(): Promise<CryptoKey> {
  try {
    return await crypto.subtle.generateKey(AES_GCM, true, ['encrypt', 'decrypt']);
  } catch (error) {
    logCryptoFailure('Error generating AES-GCM key:', error);
    throw error;
  }
}

/** `extractable`: the key is to be wrapped again (a later write under fresh salts), as a generated one is. */
export async function importDataKey(raw: Uint8Array, extractable = false): Promise<CryptoKey> {
  return crypto.subtle.importKey('raw', new Uint8Array(raw), AES_GCM, extractable, ['encrypt', 'decrypt']);
}
