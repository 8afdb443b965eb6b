// Deleting everything this device holds. Each step is checked before the next: a deletion that did not happen
// in full must never be reported as done, nor reload into a first run over files that are still there.
import type { StorageResult } from '../../storage/index';
import type { SortMethod } from '../../tokens/index';

export interface DeleteAllServices {
  /** Stops synchronisation and waits for a transfer in flight: nothing is uploaded once deletion is asked. */
  syncManager: { stop(): Promise<void> };
  storage: { clear(): Promise<StorageResult<void>> };
  preferences: { clearAll(): Promise<boolean> };
  tokens: { setTokensConfig(records: []): void; refresh(sortMethod?: SortMethod): void };
  sortMethod: () => SortMethod;
}

export type DeleteAllStep = 'sync' | 'storage' | 'preferences';

export type DeleteAllOutcome = { ok: true } | { ok: false; step: DeleteAllStep; reason: string };

function reasonOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export async function deleteAllData(services: DeleteAllServices): Promise<DeleteAllOutcome> {
  try {
    await services.syncManager.stop();
  } catch (error) {
    console.error('Delete all data: synchronisation did not stop', reasonOf(error));
    return { ok: false, step: 'sync', reason: reasonOf(error) };
  }
  // The stored data goes first: while it has not gone, the codes in memory stay as they were.
  const cleared = await services.storage.clear();
  if (!cleared.ok) {
    return { ok: false, step: 'storage', reason: cleared.reason };
  }
  if (!(await services.preferences.clearAll())) {
    return { ok: false, step: 'preferences', reason: 'preferences not cleared' };
  }
  services.tokens.setTokensConfig([]);
  services.tokens.refresh(services.sortMethod());
  return { ok: true };
}
