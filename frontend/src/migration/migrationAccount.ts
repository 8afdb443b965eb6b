/** One account between a migration payload and an account link; every field optional unless said. */
export interface MigrationAccount {
  /** "totp" or "hotp"; required when writing. */
  type?: string;
  name?: string;
  issuer?: string;
  /** "SHA1", "SHA256", "SHA512" or "MD5". */
  algorithm?: string;
  digits?: number;
  /** Seconds, time-based accounts only; the payload has no field for it, so reading never sets it. */
  period?: number;
  /** Counter-based accounts only. */
  counter?: number;
  /** The shared secret as base32 text. */
  secret?: string;
}

/** Raised with one fixed English text that never quotes the link or a secret. */
export class MigrationError extends Error {
  override name = 'MigrationError';
}
