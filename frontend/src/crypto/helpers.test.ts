import { afterEach, describe, expect, it, vi } from 'vitest';
import { appConfig } from '../config/appConfig';
import { vaultLock } from '../session/vaultLock';
import { derivationCacheKey } from './keyDerivationCache';
import {
  bytesEqual,
  derivePasswordKey,
  fromBase64,
  hmacSha256Hex,
  keyDerivationCache,
  newEncryptionConfig,
  randomKeyName,
  stretchKey,
  toBase64,
  utf8Encode,
} from './index';

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  keyDerivationCache.clear();
});

describe('bytesEqual', () => {
  it.each([
    [[1, 2, 3], [1, 2, 3], true],
    [[1, 2, 3], [1, 2, 4], false],
    [[1, 2], [1, 2, 3], false],
    [[], [], true],
  ])('%o vs %o is %o', (a, b, expected) => {
    expect(bytesEqual(Uint8Array.from(a), Uint8Array.from(b))).toBe(expected);
  });
});

describe('randomKeyName', () => {
  it.each([
    [undefined, 11],
    [3, 4],
    [5, 4],
    [20, 19],
  ])('length %o gives %o characters', (length, size) => {
    const name = randomKeyName(length);
    expect(name).toMatch(new RegExp(`^w[a-z0-9]{${size - 1}}$`));
  });
});

describe('base64', () => {
  it('uses the padded standard alphabet and round-trips every byte value', () => {
    expect(toBase64(Uint8Array.of(0xfb, 0xff))).toBe('+/8=');
    const all = Uint8Array.from({ length: 256 }, (_, i) => i);
    expect(fromBase64(toBase64(all))).toEqual(all);
  });

  it.each([0, 1, 2, 3, 0x8000, 0x8001, 70000])('encodes %i bytes as Node does', (length) => {
    const bytes = Uint8Array.from({ length }, (_, i) => (i * 73 + 11) % 256);
    expect(toBase64(bytes)).toBe(Buffer.from(bytes).toString('base64'));
  });
});

describe('hmacSha256Hex', () => {
  it('gives the known answer in lower-case hex', async () => {
    await expect(hmacSha256Hex('The quick brown fox jumps over the lazy dog', 'key')).resolves.toBe(
      'f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8',
    );
  });

  it('refuses another hash without computing', async () => {
    const sign = vi.spyOn(crypto.subtle, 'sign');
    await expect(hmacSha256Hex('m', 'k', 'SHA-1')).rejects.toThrow('Invalid hash algorithm');
    expect(sign).not.toHaveBeenCalled();
  });

  it('logs and gives null when the computation fails', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(crypto.subtle, 'sign').mockRejectedValueOnce(new DOMException('boom', 'OperationError'));
    await expect(hmacSha256Hex('m', 'k')).resolves.toBeNull();
    expect(errors).toHaveBeenCalledWith('Error computing HMAC-SHA256:', 'OperationError');
  });
});

describe('stretchKey', () => {
  it('refuses a hash other than SHA-256', async () => {
    const key = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, true, ['encrypt']);
    await expect(stretchKey(key, Uint8Array.of(1), undefined, 256, 'SHA-1')).rejects.toThrow(
      'Invalid stretchKey hash algorithm',
    );
  });
});

describe('keyDerivationCache', () => {
  function countPbkdf2() {
    const deriveBits = vi.spyOn(crypto.subtle, 'deriveBits');
    return () =>
      deriveBits.mock.calls.filter(([algorithm]) => (algorithm as Algorithm).name === 'PBKDF2').length;
  }
  const password = utf8Encode('a long enough password');
  const salt = (n: number) => Uint8Array.of(n, n, n, n);

  it('empties exactly one lifetime after the last insertion; hits do not postpone it', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const derivations = countPbkdf2();
    const ttl = appConfig.keyDerivationCacheTtl;

    await derivePasswordKey(password, salt(1), 1000);
    vi.advanceTimersByTime(ttl / 2);
    await derivePasswordKey(password, salt(2), 1000); // re-arms the one timer
    vi.advanceTimersByTime(ttl - 1000);
    await derivePasswordKey(password, salt(1), 1000); // a hit: does not re-arm
    expect(derivations()).toBe(2);
    expect(keyDerivationCache.size).toBe(2);

    vi.advanceTimersByTime(999);
    expect(keyDerivationCache.size).toBe(2);
    vi.advanceTimersByTime(1);
    expect(keyDerivationCache.size).toBe(0);
    await derivePasswordKey(password, salt(1), 1000);
    expect(derivations()).toBe(3);
  });

  it('keys entries by a digest that depends on every part and never shows the password', async () => {
    const base = await derivationCacheKey(Uint8Array.of(7, 8), Uint8Array.of(9), 10);
    expect(base).toMatch(/^[0-9a-f]{64}$/);
    const variants = await Promise.all([
      derivationCacheKey(Uint8Array.of(7, 8, 9), new Uint8Array(0), 10),
      derivationCacheKey(Uint8Array.of(7), Uint8Array.of(8, 9), 10),
      derivationCacheKey(Uint8Array.of(7, 8), Uint8Array.of(9), 11),
    ]);
    expect(new Set([base, ...variants]).size).toBe(4);
  });

  it('keeps nothing of a derivation that ends after the vault locked', async () => {
    const pending = derivePasswordKey(password, salt(4), 50_000);
    vaultLock.lock();
    await pending;
    expect(keyDerivationCache.size).toBe(0);
    // A derivation started after the lock is cached as usual.
    await derivePasswordKey(password, salt(5), 1000);
    expect(keyDerivationCache.size).toBe(1);
  });

  it('gives the same key for the same password, salt and count', async () => {
    const first = await derivePasswordKey(password, salt(3), 1000);
    expect(await derivePasswordKey(password, salt(3), 1000)).toBe(first);
    expect(await derivePasswordKey(password, salt(3), 1001)).not.toBe(first);
  });

  it('runs a derivation asked for twice at once only once', async () => {
    const derivations = countPbkdf2();
    const [first, second, other] = await Promise.all([
      derivePasswordKey(password, salt(4), 1000),
      derivePasswordKey(password, salt(4), 1000),
      derivePasswordKey(password, salt(5), 1000),
    ]);
    expect(second).toBe(first);
    expect(other).not.toBe(first);
    expect(derivations()).toBe(2);
  });
});

describe('derived keys', () => {
  it('can be read back by nobody: neither the password key nor the wrapping key is extractable', async () => {
    const config = await newEncryptionConfig(utf8Encode('a long enough password'));
    const passwordKey = await derivePasswordKey(utf8Encode('a long enough password'), config.passwordSalt);
    for (const key of [passwordKey, config.userStretchedKey!]) {
      expect(key.extractable).toBe(false);
      await expect(crypto.subtle.exportKey('raw', key)).rejects.toThrow();
    }
  });
});
