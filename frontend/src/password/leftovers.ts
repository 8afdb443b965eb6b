import type { StorageResult } from '../storage/storageResult';
import { backupKey, CHANGE_JOURNAL_KEY, workKey, type ChangeJournal } from './changeJournal';

interface RemovalStorage {
  hasKey(key: string): Promise<StorageResult<boolean>>;
  removeKey(key: string): Promise<StorageResult<void>>;
}

async function removeIfPresent(storage: RemovalStorage, key: string): Promise<boolean> {
  const exists = await storage.hasKey(key);
  if (!exists.ok) {
    return false;
  }
  return !exists.value || (await storage.removeKey(key)).ok;
}

/**
 * Removes the work copies, then the backups, of a change; the journal goes last and only once every copy is gone,
 * so a copy that stays is still named where the next unlock looks. True when nothing is left.
 */
export async function removeCopies(storage: RemovalStorage, journal: ChangeJournal): Promise<boolean> {
  let removed = true;
  for (const name of [workKey, backupKey]) {
    for (const key of journal.keys) {
      removed = (await removeIfPresent(storage, name(journal.txid, key))) && removed;
    }
  }
  return removed && (await removeIfPresent(storage, CHANGE_JOURNAL_KEY));
}
