import type { AppConstants } from '../config/appConfig';
import {
  backupKey,
  commitFinished,
  readJournal,
  workKey,
  writeJournal,
  type ChangeJournal,
  type CoveredKeys,
} from '../password/changeJournal';
import { removeCopies } from '../password/leftovers';
import type { StorageResult } from '../storage/storageResult';
import { checkWitness, type CandidateCrypto } from './witness';

/**
 * What the unlock found of an interrupted password change: none; one whose copies wait for a normal unlock to be
 * removed ("pending"); one it finished or undid for the typed password; or one it could not finish ("failed").
 */
export type RecoveryOutcome = 'none' | 'pending' | 'rolledForward' | 'rolledBack' | 'failed';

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

type Stored = { ok: true; value: unknown } | { ok: false };

const sameStored = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/**
 * Finishes or undoes, at the next unlock, a password change that the end of the process cut short. The typed
 * password decides: the new one (it opens the work copy of the witness) rolls forward when every work copy is
 * there; the old one (it opens the backup of the witness) rolls back from the backups. Keys are compared in their
 * stored form, so each copy is made only where it is still needed and a repeated recovery changes nothing.
 */
export function createPasswordRecovery(deps: RecoveryDeps) {
  const { storage, crypto, appConfig } = deps;
  const witnessKey = appConfig.witnessStorageKey;

  async function stored(key: string): Promise<Stored> {
    const read = await storage.getKey(key, null, true, false);
    return read.ok ? { ok: true, value: read.value } : { ok: false };
  }

  async function allThere(keys: string[]): Promise<boolean> {
    for (const key of keys) {
      const exists = await storage.hasKey(key);
      if (!exists.ok || !exists.value) {
        return false;
      }
    }
    return true;
  }

  async function opensWith(key: string, candidate: Uint8Array): Promise<boolean> {
    const witness = await stored(key);
    return (
      witness.ok &&
      witness.value !== null &&
      (await checkWitness(crypto, witness.value, candidate, appConfig.witnessValue)) === 'match'
    );
  }

  /**
   * Whether a key holds neither of its copies: it was saved after the change, under the password the session went
   * on with. A change whose commit had finished is then in use, and copying either set back would lose that save.
   */
  async function savedSince(journal: ChangeJournal): Promise<boolean> {
    for (const key of journal.keys) {
      const live = await stored(key);
      if (!live.ok || live.value === null) {
        continue;
      }
      const work = await stored(workKey(journal.txid, key));
      const backup = await stored(backupKey(journal.txid, key));
      const holds = (copy: Stored) => copy.ok && sameStored(live.value, copy.value);
      if (!holds(work) && !holds(backup)) {
        return true;
      }
    }
    return false;
  }

  async function rollForward(journal: ChangeJournal): Promise<boolean> {
    for (const key of journal.keys) {
      const work = await stored(workKey(journal.txid, key));
      if (!work.ok || work.value === null) {
        return false;
      }
      const live = await stored(key);
      if (live.ok && sameStored(live.value, work.value)) {
        continue;
      }
      if (!(await storage.copyKey(workKey(journal.txid, key), key)).ok) {
        return false;
      }
    }
    return true;
  }

  async function rollBack(journal: ChangeJournal): Promise<boolean> {
    for (const key of journal.keys) {
      const backup = await stored(backupKey(journal.txid, key));
      if (!backup.ok || backup.value === null) {
        return false;
      }
      const live = await stored(key);
      if (live.ok && sameStored(live.value, backup.value)) {
        continue;
      }
      const work = await stored(workKey(journal.txid, key));
      // A key that holds neither copy was written again under the old password after a failed roll-back in the
      // session that followed: that newer value stays.
      const replaced =
        !live.ok ||
        live.value === null ||
        (work.ok && work.value !== null && sameStored(live.value, work.value));
      if (replaced && !(await storage.copyKey(backupKey(journal.txid, key), key)).ok) {
        return false;
      }
    }
    return true;
  }

  async function finish(journal: ChangeJournal, outcome: RecoveryOutcome): Promise<RecoveryOutcome> {
    const marked = await writeJournal(storage, { ...journal, phase: 'cleanup' });
    if (!marked.ok || !(await removeCopies(storage, journal))) {
      console.error('Password change recovery: copies left for a later unlock to remove');
    }
    return outcome;
  }

  /** Before the witness is checked: a change cut short in its commit is finished or undone for this password. */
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
    if (
      journal.phase === 'prepare' ||
      journal.phase === 'cleanup' ||
      (journal.phase === 'commit' &&
        (await commitFinished(storage, journal, witnessKey)) &&
        (await savedSince(journal)))
    ) {
      return 'pending';
    }
    const works = journal.keys.map((key) => workKey(journal.txid, key));
    const backups = journal.keys.map((key) => backupKey(journal.txid, key));
    if (
      journal.phase === 'commit' &&
      (await allThere(works)) &&
      (await opensWith(workKey(journal.txid, witnessKey), candidate))
    ) {
      return (await rollForward(journal)) ? finish(journal, 'rolledForward') : 'failed';
    }
    if ((await allThere(backups)) && (await opensWith(backupKey(journal.txid, witnessKey), candidate))) {
      return (await rollBack(journal)) ? finish(journal, 'rolledBack') : 'failed';
    }
    // The password opens neither copy: the stored witness decides, as at any unlock.
    return 'none';
  }

  /**
   * After an unlock that proved the stored keys readable with the typed password: whatever a change left is no
   * longer needed, and is removed.
   */
  async function afterUnlock(): Promise<void> {
    const read = await readJournal(storage, appConfig);
    if (!read.ok || !read.journal) {
      return;
    }
    if (!(await removeCopies(storage, read.journal))) {
      console.error('Password change recovery: copies left for a later unlock to remove');
    }
  }

  return { beforeUnlock, afterUnlock };
}

export type PasswordRecovery = ReturnType<typeof createPasswordRecovery>;
