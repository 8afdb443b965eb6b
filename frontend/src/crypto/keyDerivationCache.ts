import { sha256 } from '@noble/hashes/sha2.js';
import { bytesToHex } from '@noble/hashes/utils.js';
import { appConfig } from '../config/appConfig';
import { vaultLock } from '../session/vaultLock';

/**
 * PBKDF2 results by a digest of (password, salt, iterations). One timer empties the whole map
 * `keyDerivationCacheTtl` ms after the last insertion; hits do not postpone it. A lock empties it at once: a
 * cached key opens the vault without the password.
 */
class KeyDerivationCache {
  private readonly entries = new Map<string, CryptoKey>();
  private clearTimer: ReturnType<typeof setTimeout> | null = null;
  // Raised by every clear: a derivation begun before a lock must not put its key back once it ends.
  private clears = 0;

  get size(): number {
    return this.entries.size;
  }

  get(cacheKey: string): CryptoKey | undefined {
    return this.entries.get(cacheKey);
  }

  /** Names the cache's current life; `insert` with an older one is ignored. */
  get generation(): number {
    return this.clears;
  }

  insert(cacheKey: string, key: CryptoKey, generation = this.clears): void {
    if (generation !== this.clears) {
      return;
    }
    if (this.clearTimer !== null) {
      clearTimeout(this.clearTimer);
    }
    this.entries.set(cacheKey, key);
    this.clearTimer = setTimeout(() => this.clear(), appConfig.keyDerivationCacheTtl);
  }

  clear(): void {
    this.clears += 1;
    if (this.clearTimer !== null) {
      clearTimeout(this.clearTimer);
      this.clearTimer = null;
    }
    this.entries.clear();
  }
}

export const keyDerivationCache = new KeyDerivationCache();
vaultLock.onLocked(() => keyDerivationCache.clear());

/**
 * The map key never holds the password itself, only a SHA-256 digest of the length-prefixed parts. Computed here,
 * not by the page's crypto, whose queue may be busy with a derivation.
 */
export function derivationCacheKey(password: Uint8Array, salt: Uint8Array, iterations: number): string {
  const material = new Uint8Array(12 + password.length + salt.length);
  const view = new DataView(material.buffer);
  view.setUint32(0, password.length);
  material.set(password, 4);
  view.setUint32(4 + password.length, salt.length);
  material.set(salt, 8 + password.length);
  view.setUint32(8 + password.length + salt.length, iterations);
  const digest = sha256(material);
  material.fill(0);
  return bytesToHex(digest);
}
