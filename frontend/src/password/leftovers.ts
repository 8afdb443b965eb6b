import type { StorageResult } from '../storage/storageResult';
import { backupKey, CHANGE_JOURNAL_KEY, type ChangeJournal } from './changeJournal';

interface RemovalStorage {
  hasKey(key: string): Promise<StorageResult<boolean>>;
  removeKey(key: string): Promise<StorageResult<void>>;
}

/** `known`: the key is there, so it is removed without asking first (one round trip instead of two). */
async function removeIfPresent(storage: RemovalStorage, key: string, known: boolean): Promise<boolean> {
  if (known && (await storage.removeKey(key)).ok) {
    return true;
  }
  const exists = await storage.hasKey(key);
  if (!exists.ok) {
    return false;
  }
  return !exists.value || (await storage.removeKey(key)).ok;
}

/**
 * Removes the backups of a change; the journal goes last and only once every backup is gone, so a backup that
 * stays is still named where the next unlock looks. True when nothing is left. `allThere`: every backup and the
 * journal were written.
 */
export async function removeCopies(
  storage: RemovalStorage,
  journal: ChangeJournal,
  allThere = false,
): Promise<boolean> {
  const removed = await Promise.all(
    journal.keys.map((key) => removeIfPresent(storage, backupKey(journal.txid, key), allThere)),
  );
  return removed.every(Boolean) && (await removeIfPresent(storage, CHANGE_JOURNAL_KEY, allThere));
}
