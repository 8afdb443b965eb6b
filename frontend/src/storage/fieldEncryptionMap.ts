import { baseStorageKey } from './storageKey';

/** Members of a stored value that hold further secret parts, by map key. */
export const FieldEncryptionMap: Readonly<Record<string, readonly string[]>> = Object.freeze({
  secrets: Object.freeze(['config']),
  sync_config: Object.freeze(['apiKey', 'accountId', 'userId', 'groupId']),
  encrypt: Object.freeze(['witness']),
});

/**
 * The map key of a write or read: the caller's, else the key's own. A work or backup copy falls back to the key it
 * copies, so a forgotten map key never leaves token secrets in clear text.
 */
export function resolveMapKey(key: string, mapKey: string | null | undefined): string {
  return mapKey ?? baseStorageKey(key);
}

export function listedProperties(mapKey: string): readonly string[] | null {
  return Object.hasOwn(FieldEncryptionMap, mapKey) ? FieldEncryptionMap[mapKey] : null;
}

/** Map keys whose value lists token records: their sealed records are kept between writes. */
export function keepsSealedRecords(mapKey: string): boolean {
  return mapKey === 'secrets';
}
