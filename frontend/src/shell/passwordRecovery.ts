import type { AppConstants } from '../config/appConfig';
import {
  backupKey,
  changeState,
  readJournal,
  type ChangeJournal,
  type CoveredKeys,
} from '../password/changeJournal';
import { removeCopies } from '../password/leftovers';
import type { StorageResult } from '../storage/storageResult';
import { checkWitness, type CandidateCrypto } from './witness';

/**
 * What the unlock found of an interrupted password change: none; one whose copies wait for a normal unlock to be
 * removed ("pending"); one it undid for the typed password; or one it could not undo ("failed").
 */
export type RecoveryOutcome = 'none' | 'pending' | 'rolledBack' | 'failed';

export interface RecoveryStorage {
  hasKey(key: string): Promise<StorageResult<boolean>>;
  getKey(
    key: string,
    defaultValue?: unknown,
    useRecordConfig?: boolean,
    decrypt?: boolean,
  ): Promise<StorageResult<unknown>>;
  setKey(key: string, value: unknown, encrypt?: boolean): Promise<StorageResult<void>>;
  copyKey(from: string, to: string): Promise<StorageResult<void>>;
  removeKey(key: string): Promise<StorageResult<void>>;
}

export interface RecoveryDeps {
  storage: RecoveryStorage;
  crypto: CandidateCrypto;
  appConfig: CoveredKeys & Pick<AppConstants, 'witnessValue'>;
}

/**
 * Undoes, at the next unlock, a password change that the end of the process cut short before it was made. A
 * change whose witness holds its new text is made: the new password opens it as at any unlock, and only its
 * copies are left to remove. One that is not made is undone when the typed password opens the backup of the
 * witness (the old password): each key that holds the change's new text gets its backup back; a key saved since,
 * under the old password, keeps what it holds. A repeated recovery changes nothing.
 */
export function createPasswordRecovery(deps: RecoveryDeps) {
  const { storage, crypto, appConfig } = deps;
  const witnessKey = appConfig.witnessStorageKey;

  async function opensWith(key: string, candidate: Uint8Array): Promise<boolean> {
    const witness = await storage.getKey(key, null, true, false);
    return (
      witness.ok &&
      witness.value !== null &&
      (await checkWitness(crypto, witness.value, candidate, appConfig.witnessValue)) === 'match'
    );
  }

  async function rollBack(journal: ChangeJournal, replaced: string[]): Promise<boolean> {
    // The witness first, as the change's own roll-back does.
    for (const key of [...replaced].reverse()) {
      if (!(await storage.copyKey(backupKey(journal.txid, key), key)).ok) {
        return false;
      }
    }
    return true;
  }

  /** Before the witness is checked: a change cut short before it was made is undone for the old password. */
  async function beforeUnlock(candidate: Uint8Array): Promise<RecoveryOutcome> {
    const read = await readJournal(storage, appConfig);
    if (!read.ok) {
      console.error('Password change recovery: the journal cannot be read', read.reason);
      return 'none';
    }
    const journal = read.journal;
    if (!journal) {
      return 'none';
    }
    const state = await changeState(storage, journal, witnessKey);
    if (state.made || state.replaced.length === 0) {
      return 'pending';
    }
    if (
      !journal.keys.includes(witnessKey) ||
      !(await opensWith(backupKey(journal.txid, witnessKey), candidate))
    ) {
      // Not the old password: the stored witness decides, as at any unlock.
      return 'none';
    }
    if (!(await rollBack(journal, state.replaced))) {
      return 'failed';
    }
    if (!(await removeCopies(storage, journal))) {
      console.error('Password change recovery: copies left for a later unlock to remove');
    }
    return 'rolledBack';
  }

  /**
   * After an unlock that proved the stored keys readable with the typed password: what a change left is removed,
   * unless a key still holds the text of a change that was not made (its backup is the only old copy).
   */
  async function afterUnlock(): Promise<void> {
    const read = await readJournal(storage, appConfig);
    if (!read.ok || !read.journal) {
      return;
    }
    const state = await changeState(storage, read.journal, witnessKey);
    if (state.replaced.length > 0) {
      console.error('Password change recovery: backups kept for an unlock with the old password');
      return;
    }
    if (!(await removeCopies(storage, read.journal))) {
      console.error('Password change recovery: copies left for a later unlock to remove');
    }
  }

  return { beforeUnlock, afterUnlock };
}

export type PasswordRecovery = ReturnType<typeof createPasswordRecovery>;
