/** The few vault-cryptography operations needed to test a password without installing it. */
export interface CandidateCrypto {
  readStoredConfig(stored: unknown): unknown;
  restoreEncryptionConfig(
    password: Uint8Array,
    stored: unknown,
  ): Promise<{ encryptionKey?: CryptoKey | null }>;
  parseEnvelope(text: string): { encryptedB64: string; encryptionConfig: { encryptionIv: Uint8Array } };
  decryptSecretPart(encryptedB64: string, key: CryptoKey | null, iv: Uint8Array): Promise<unknown>;
  /** Derives the password key a stored configuration needs, so that a later restore finds it ready. */
  preparePasswordKey?(password: Uint8Array, stored: unknown): Promise<void>;
}

/** `unreadableFormat`: written in an encryption format this version cannot read (by a later version). */
export type CandidateResult = 'match' | 'mismatch' | 'damaged' | 'unreadableFormat';

const FORMAT_TEXT_KEY = 'io.encryptionFormatError';

const unreadable = (error: unknown): CandidateResult =>
  (error as { textKey?: unknown } | null)?.textKey === FORMAT_TEXT_KEY ? 'unreadableFormat' : 'damaged';

interface StoredRecord {
  __encryptionConfig?: unknown;
  __encrypted?: unknown;
}

/**
 * Decrypts the record-level secret part of a stored value with a candidate password.
 * Unreadable structure is damage. A data key that does not unwrap is the wrong password (GCM cannot tell it from a
 * damaged salt or wrapped key); once it unwraps the password is proven, and a text that still does not open is
 * damaged.
 */
export async function decryptWithCandidate(
  crypto: CandidateCrypto,
  stored: unknown,
  password: Uint8Array,
): Promise<{ result: CandidateResult; value?: unknown }> {
  const record = stored as StoredRecord | null;
  if (
    !record ||
    typeof record !== 'object' ||
    typeof record.__encrypted !== 'string' ||
    !record.__encryptionConfig
  ) {
    return { result: 'damaged' };
  }
  let envelope;
  try {
    envelope = crypto.parseEnvelope(record.__encrypted);
  } catch (error) {
    return { result: unreadable(error) };
  }
  if (password.length === 0) {
    return { result: 'mismatch' };
  }
  let config;
  try {
    config = await crypto.restoreEncryptionConfig(
      password,
      crypto.readStoredConfig(record.__encryptionConfig),
    );
  } catch (error) {
    // A wrong password does not throw here (its unwrap just fails); an unreadable format or salt does.
    return { result: unreadable(error) };
  }
  if (!config.encryptionKey) {
    return { result: 'mismatch' };
  }
  try {
    const iv = envelope.encryptionConfig.encryptionIv;
    return {
      result: 'match',
      value: await crypto.decryptSecretPart(envelope.encryptedB64, config.encryptionKey, iv),
    };
  } catch {
    return { result: 'damaged' };
  }
}

/** A decrypted witness must carry the known text; one without it was not written by us. */
export async function checkWitness(
  crypto: CandidateCrypto,
  stored: unknown,
  password: Uint8Array,
  witnessValue: string,
): Promise<CandidateResult> {
  const { result, value } = await decryptWithCandidate(crypto, stored, password);
  if (result !== 'match') {
    return result;
  }
  if (!value || typeof value !== 'object' || !('witness' in value)) {
    return 'damaged';
  }
  return (value as { witness: unknown }).witness === witnessValue ? 'match' : 'mismatch';
}
