/** Errors raised by the vault code itself; their messages carry no secrets and may be logged. */
export class VaultCryptoError extends Error {
  override name = 'VaultCryptoError';
}

/**
 * Data written in a format this version cannot read. The message is a fixed English line for the console; a
 * view that shows the failure translates `textKey`.
 */
export class EncryptionFormatError extends VaultCryptoError {
  override name = 'EncryptionFormatError';
  readonly textKey = 'io.encryptionFormatError';
  constructor() {
    super('This data is encrypted in a format that this version of ZEMO cannot read.');
  }
}

/**
 * What a console line may say about an error: our own messages, otherwise only the error's kind, because
 * messages of parsers and primitives can quote the data (an unwrapped key, a decrypted text) they failed on.
 */
export function describeError(error: unknown): string {
  if (error instanceof VaultCryptoError) {
    return error.message;
  }
  if (error instanceof Error) {
    return error.name;
  }
  return typeof error;
}

export function logCryptoFailure(line: string, error: unknown): void {
  console.error(line, describeError(error));
}
