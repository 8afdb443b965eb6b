// Storage keys become file names: only lower-case letters, digits and underscores get that far.
const STORAGE_KEY_PATTERN = /^[a-z0-9_]+$/;

// Transaction copies are named "work_" or "bkp_", the transaction id ([a-z0-9]), "_" and the key they copy.
const COPY_KEY_PATTERN = /^(?:work|bkp)_[a-z0-9]+_([a-z0-9_]+)$/;

export function isValidStorageKey(key: unknown): key is string {
  return typeof key === 'string' && STORAGE_KEY_PATTERN.test(key);
}

export function assertStorageKey(key: unknown): asserts key is string {
  if (!isValidStorageKey(key)) {
    throw new Error(`Invalid storage key: ${JSON.stringify(String(key))}`);
  }
}

/** The key a work or backup copy stands for, or the key itself. */
export function baseStorageKey(key: string): string {
  return COPY_KEY_PATTERN.exec(key)?.[1] ?? key;
}
