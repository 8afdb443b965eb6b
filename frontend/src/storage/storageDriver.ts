import { describeFailure } from './storageResult';

export interface StorageInfo {
  dataDir: string;
}

/**
 * One JSON value per key; drivers throw on failure and give the default only for an absent key. `getKey` answers
 * a value of the caller's own (parsed for each call): the caller may change it.
 */
export interface StorageDriver {
  init(prefix?: string): Promise<void>;
  setKey(key: string, value: unknown): Promise<void>;
  getKey<D = null>(key: string, defaultValue?: D): Promise<unknown>;
  hasKey(key: string): Promise<boolean>;
  removeKey(key: string): Promise<void>;
  clear(): Promise<void>;
  info(): StorageInfo;
}

/** A key that holds something the driver cannot read or parse: not the same as an absent key. */
export class UnreadableKeyError extends Error {
  constructor(
    readonly key: string,
    readonly reason: unknown,
  ) {
    super(`Unreadable storage key ${key}: ${describeFailure(reason)}`);
    this.name = 'UnreadableKeyError';
  }
}

/** Stored texts that hold no value at all read as absent. */
export function isEmptyStoredValue(value: unknown): boolean {
  return value === null || value === undefined || value === false || value === 0 || value === '';
}

/** Parses a stored JSON text; an empty text or an empty value gives undefined, anything unparsable throws. */
export function parseStoredText(key: string, text: string): unknown {
  if (text === '') {
    return undefined;
  }
  try {
    const value: unknown = JSON.parse(text);
    return isEmptyStoredValue(value) ? undefined : value;
  } catch (error) {
    throw new UnreadableKeyError(key, error);
  }
}
