import { hmac } from '@noble/hashes/hmac.js';
import { sha1 } from '@noble/hashes/legacy.js';
import { appConfig } from '../config/appConfig';
import { vaultLock } from '../session/vaultLock';
import { base32Decode, base32Encode } from './base32';

const DIGITS = 6;
const MODULUS = 10 ** DIGITS;
const CACHE_LIMIT = 20_000;

type KeyedMac = ReturnType<typeof hmac.create>;

const digest = new Uint8Array(20);
let scratch: KeyedMac | undefined;

// A list refresh computes thousands of codes: keep each key's HMAC state keyed once, and clone it per code.
const keyedMacs = new Map<string, KeyedMac>();

function keyedMac(key: string): KeyedMac {
  let mac = keyedMacs.get(key);
  if (mac) {
    return mac;
  }
  const secret = base32Decode(key);
  if (secret.length === 0) {
    throw new Error('Empty key');
  }
  mac = hmac.create(sha1, secret);
  secret.fill(0);
  if (keyedMacs.size >= CACHE_LIMIT) {
    clearCodeCache();
  }
  keyedMacs.set(key, mac);
  return mac;
}

/** Forgets every keyed state: each holds a decoded key. */
export function clearCodeCache(): void {
  for (const mac of keyedMacs.values()) {
    mac.destroy();
  }
  keyedMacs.clear();
}
vaultLock.onLocked(clearCodeCache);

/** How many keys have a keyed state (a lock leaves none). */
export function codeCacheSize(): number {
  return keyedMacs.size;
}

/**
 * Computes one code for each of `count` sample keys and forgets their keyed states. Run while the password is
 * typed: the first list after an unlock computes a code for every token, and its code path then runs compiled
 * instead of interpreted. The sample keys are made up and held by nothing afterwards.
 */
export function warmUpCodes(count = 100, now = Date.now()): void {
  for (let index = 0; index < count; index += 1) {
    const key = base32Encode(Uint8Array.of(0x5a, 0x45, 0x4d, 0x4f, index & 0xff, index >> 8, 0, 0, 0, 0));
    const known = keyedMacs.has(key);
    totpCode(key, appConfig.otpCycleDuration, now + index * 1000);
    if (!known) {
      keyedMacs.get(key)?.destroy();
      keyedMacs.delete(key);
    }
  }
}

// A refresh asks for one counter thousands of times: keep its bytes.
let lastCounter = -1;
const lastCounterBytes = new Uint8Array(8);

function counterBytes(counter: number): Uint8Array {
  if (counter !== lastCounter) {
    const view = new DataView(lastCounterBytes.buffer);
    view.setUint32(0, Math.floor(counter / 2 ** 32));
    view.setUint32(4, counter >>> 0);
    lastCounter = counter;
  }
  return lastCounterBytes;
}

/**
 * The six-digit RFC 6238 code (HMAC-SHA1, T0 = 0) of a base32 key at an instant, or null when the key is empty or
 * cannot be decoded: a code computed from an empty HMAC key would look valid and be wrong.
 */
export function totpCode(
  key: unknown,
  period: number = appConfig.otpCycleDuration,
  now: number = Date.now(),
): string | null {
  try {
    if (typeof key !== 'string') {
      throw new Error('Missing key');
    }
    const counter = Math.floor(now / 1000 / period);
    const mac = keyedMac(key);
    // Copying the keyed state into one scratch object avoids allocating two hash objects per code.
    scratch = mac._cloneInto(scratch);
    scratch.update(counterBytes(counter)).digestInto(digest);
    const offset = digest[digest.length - 1] & 0x0f;
    const binary =
      ((digest[offset] & 0x7f) << 24) |
      (digest[offset + 1] << 16) |
      (digest[offset + 2] << 8) |
      digest[offset + 3];
    return String(binary % MODULUS).padStart(DIGITS, '0');
  } catch (error) {
    console.error(
      'totpCode: cannot compute the code:',
      error instanceof Error ? error.message : 'unknown error',
    );
    return null;
  }
}

/** The code of the coming period: the card shows it only when at most 9 seconds are left. */
export function nextTotpCode(
  record: { __decrypted?: { key?: string } } | null | undefined,
  now = Date.now(),
): string | null {
  return totpCode(record?.__decrypted?.key, appConfig.otpCycleDuration, now + 10_000);
}

/** "123456" shows as "123 456"; a missing code shows as nothing. */
export function formatCode(code: string | null | undefined): string {
  if (!code) {
    return '';
  }
  return `${code.slice(0, 3)} ${code.slice(3)}`;
}
