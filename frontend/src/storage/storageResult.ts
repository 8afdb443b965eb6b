/** What a console line or a message may say about a storage failure: parser messages can quote the data. */
export function describeFailure(error: unknown): string {
  if (typeof error === 'string') {
    return error;
  }
  if (error instanceof SyntaxError) {
    return error.name;
  }
  if (error instanceof Error) {
    return error.message || error.name;
  }
  return typeof error;
}

export type StorageOperation =
  'init' | 'setKey' | 'getKey' | 'hasKey' | 'removeKey' | 'copyKey' | 'moveKey' | 'clear';

export interface StorageSuccess<T> {
  readonly ok: true;
  readonly value: T;
}

/**
 * One storage call that did not do what was asked: a read that found the key but could not read, parse or
 * decrypt it, an existence test that could not tell, a write that did not land. `reason` names the fault only,
 * never stored content, so it may be logged and shown.
 */
export interface StorageFailure {
  readonly ok: false;
  readonly operation: StorageOperation;
  readonly key: string;
  readonly reason: string;
  /** The language-table key of a failure the user is to be told as it is (data in a format this version cannot read). */
  readonly textKey?: string;
}

/** The answer of every storage call: the caller learns from it alone whether its own call failed. */
export type StorageResult<T> = StorageSuccess<T> | StorageFailure;

export function storageSuccess<T>(value: T): StorageSuccess<T> {
  return Object.freeze({ ok: true, value });
}

export const STORED = storageSuccess(undefined);

/** The language-table key an error carries for the user, if any. */
export function textKeyOf(error: unknown): string | undefined {
  const textKey = (error as { textKey?: unknown } | null)?.textKey;
  return typeof textKey === 'string' ? textKey : undefined;
}

export function storageFailure(operation: StorageOperation, key: string, error: unknown): StorageFailure {
  const textKey = textKeyOf(error);
  return Object.freeze({
    ok: false,
    operation,
    key,
    reason: describeFailure(error),
    ...(textKey ? { textKey } : {}),
  });
}
