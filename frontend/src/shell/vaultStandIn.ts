import { writable } from 'svelte/store';
import type { StorageLike, TokensLike } from './types';

/**
 * Used only while the page is built without the token store: it opens the vault read-only, so that
 * the unlock's vault check and the empty list work, and it never writes.
 */
export function createReadOnlyVault(storage: StorageLike, vaultKey: string): TokensLike {
  const value = writable({ version: 0, count: 0, deletedCount: 0 });
  let loaded = false;
  let records: { lastOp?: number }[] = [];
  const publish = () =>
    value.update((current) => ({
      version: current.version + 1,
      count: records.filter((record) => record.lastOp !== 3).length,
      deletedCount: records.filter((record) => record.lastOp === 3).length,
    }));
  return {
    subscribe: value.subscribe,
    async loadFromStorage() {
      loaded = false;
      const document = (await storage.getKey(vaultKey, { config: [] })) as { config?: unknown } | null;
      if (!document || typeof document !== 'object' || !Array.isArray(document.config)) {
        return undefined;
      }
      records = document.config;
      loaded = true;
      publish();
      return true;
    },
    isSetTokensConfig: () => loaded,
    refresh: publish,
    unload() {
      loaded = false;
      records = [];
      publish();
    },
  };
}
