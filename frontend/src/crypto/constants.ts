export const ENCRYPTION_FORMAT = 4;
export const READABLE_ENCRYPTION_FORMATS: readonly number[] = Object.freeze([2, 3, 4]);

/** Iterations by format; 600,002 (not 600,000) is what formats 3 and 4 were written with. */
export const PBKDF2_ITERATIONS: Readonly<Record<number, number>> = Object.freeze({
  2: 100000,
  3: 600002,
  4: 600002,
});

export const PASSWORD_SALT_LENGTH = 16;
export const STRETCH_SALT_LENGTH = 16;
export const WRAPPING_IV_LENGTH = 16;
export const DATA_IV_LENGTH = 12;
export const KEY_LENGTH_BITS = 256;
export const HASH_ALGORITHM = 'SHA-256';
export const HKDF_INFO_TEXT = 'zemo_encryption_key';
