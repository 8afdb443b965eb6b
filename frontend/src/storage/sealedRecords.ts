import { sha256 } from '@noble/hashes/sha2.js';
import { bytesToHex } from '@noble/hashes/utils.js';
import { randomBytes, type PasswordInput } from '../crypto/index';
import { passwordBytes } from '../crypto/keys';

/** What one record's secret part was sealed into: its text as sealed, the ciphertext and its IV. */
interface SealedPart {
  plain: string;
  sealed: string;
  iv: Uint8Array;
}

const DIGEST_SALT_LENGTH = 16;
// The wrappings of the latest writes; older ones are no longer on disk.
const MAX_WRAPPINGS = 16;

function passwordDigest(password: PasswordInput, salt: Uint8Array): string {
  const bytes = passwordBytes(password);
  const material = new Uint8Array(salt.length + bytes.length);
  material.set(salt);
  material.set(bytes, salt.length);
  const digest = bytesToHex(sha256(material));
  material.fill(0);
  bytes.fill(0);
  return digest;
}

/**
 * The records of one stored value sealed under one data key, kept between writes of that value: a write seals only
 * the records whose secret part changed (thousands of AES operations saved at every change of one token), and
 * wraps the same data key under a fresh configuration. Bound to the password it was made under: a write under
 * another password (a password change) starts a fresh data key. A part is reused only for the very object it was
 * read or sealed from, and only while its JSON text is still the one sealed (secret parts are changed in place).
 */
export class SealedRecords {
  readonly dataKey: Promise<CryptoKey>;
  readonly #salt = randomBytes(DIGEST_SALT_LENGTH);
  readonly #digest: string;
  #parts = new WeakMap<object, SealedPart>();
  readonly #wrapped = new Set<string>();

  constructor(password: PasswordInput, dataKey: Promise<CryptoKey>) {
    this.#digest = passwordDigest(password, this.#salt);
    this.dataKey = dataKey;
  }

  /** Whether writes under this password may go on sealing under this data key. */
  madeUnder(password: PasswordInput): boolean {
    return passwordDigest(password, this.#salt) === this.#digest;
  }

  /**
   * The sealed form of `secret` when its text is still `plain`; once per write (`taken`), so that two records
   * holding one object never share a ciphertext and IV.
   */
  reusable(secret: object, plain: string, taken: Set<unknown>): { sealed: string; iv: Uint8Array } | null {
    const part = this.#parts.get(secret);
    if (!part || part.plain !== plain || taken.has(part)) {
      return null;
    }
    taken.add(part);
    return part;
  }

  remember(secret: object, plain: string, sealed: string, iv: Uint8Array): void {
    this.#parts.set(secret, { plain, sealed, iv });
  }

  /** A write wrapped the data key into this text: a stored value naming it was sealed under this data key. */
  wrappedInto(wrappedKey: string): void {
    if (this.#wrapped.size >= MAX_WRAPPINGS) {
      this.#wrapped.clear();
    }
    this.#wrapped.add(wrappedKey);
  }

  /** Whether a stored value with this wrapped key was written with this data key. */
  wrapped(wrappedKey: string): boolean {
    return this.#wrapped.has(wrappedKey);
  }

  /** Forgets every part: nothing sealed before is reused. */
  forget(): void {
    this.#parts = new WeakMap();
  }
}
