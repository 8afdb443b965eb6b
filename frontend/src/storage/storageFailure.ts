/** What a console line may say about a storage failure: parser messages can quote the data, so only their kind. */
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

/**
 * The answer of a read that found the key but could not read, parse or decrypt it. It is never the caller's
 * default: a caller that gets it must not write over the key.
 */
export class StorageReadFailure {
  readonly failed = true;
  constructor(
    readonly key: string,
    readonly reason: string,
  ) {
    Object.freeze(this);
  }
}

export function isStorageFailure(value: unknown): value is StorageReadFailure {
  return value instanceof StorageReadFailure;
}
