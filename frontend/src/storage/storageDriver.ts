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
  /** `peek`, when given, sees the stored text before it is parsed (drivers that read a text). */
  getKey<D = null>(key: string, defaultValue?: D, peek?: (text: string) => void): Promise<unknown>;
  hasKey(key: string): Promise<boolean>;
  removeKey(key: string): Promise<void>;
  clear(): Promise<void>;
  info(): StorageInfo;
  /**
   * Writes the stored text of `from` unchanged under `to`, without parsing and serialising it again; throws
   * "Copy: key not found" for an absent key. Drivers without it copy through `getKey` and `setKey`.
   */
  copyKey?(from: string, to: string): Promise<void>;
  /**
   * Writes a value's JSON text as it is, without parsing and serialising it again. Drivers without it write the
   * parsed text through `setKey`.
   */
  setText?(key: string, text: string): Promise<void>;
  /** The stored text of a key as it is, not parsed; null for an absent key. */
  getText?(key: string): Promise<string | null>;
}

export const COPY_KEY_NOT_FOUND = 'Copy: key not found';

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

/**
 * Whether a stored text holds a value, told without parsing a large one: a text that starts as an object or an
 * array does; anything else is parsed as `parseStoredText` would.
 */
export function storedTextHoldsValue(key: string, text: string): boolean {
  const first = /\S/.exec(text.slice(0, 64))?.[0];
  if (first === '{' || first === '[') {
    return true;
  }
  return parseStoredText(key, text) !== undefined;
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
