import { get, type Writable } from 'svelte/store';
import { randomKeyName, utf8Encode } from '../crypto/index';
import { vaultLock, type VaultLock } from '../session/vaultLock';
import type { StorageResult } from '../storage/storageResult';
import {
  backupKey,
  commitFinished,
  commitOrder,
  coveredKeys,
  readJournal,
  workKey,
  writeJournal,
  type ChangeJournal,
  type CoveredKeys,
} from './changeJournal';
import { removeCopies } from './leftovers';

/** The storage calls of a change; each answers its own outcome. */
export interface ChangeStorage {
  hasKey(key: string): Promise<StorageResult<boolean>>;
  getKey(
    key: string,
    defaultValue?: unknown,
    useRecordConfig?: boolean,
    decrypt?: boolean,
    mapKey?: string | null,
  ): Promise<StorageResult<unknown>>;
  setKey(
    key: string,
    value: unknown,
    encrypt?: boolean,
    mapKey?: string | null,
  ): Promise<StorageResult<void>>;
  copyKey(from: string, to: string): Promise<StorageResult<void>>;
  removeKey(key: string): Promise<StorageResult<void>>;
}

export interface ChangeUserStore extends Writable<{
  password: Uint8Array | string | null;
  passwordHint: string;
}> {
  storeHint(hint: string): Promise<void>;
}

/** What a change needs of the token store: its queue held for the whole change, and the record counts. */
export interface ChangeTokens {
  whileHeld<T>(work: () => Promise<T>): Promise<T>;
  markRekeyed(): void;
  getTokensCount(): number;
  getDeletedTokensCount(): number;
}

export interface ChangeSyncFlags {
  enabled?: boolean;
  isLocalStateDirty: boolean;
  hasPasswordChange: boolean;
}

export interface ChangeSyncConfig extends Writable<ChangeSyncFlags & Record<string, unknown>> {
  save(): Promise<StorageResult<void>>;
}

export interface ChangeSyncManager {
  stop(): Promise<void>;
  startSync(): Promise<void>;
}

export interface PasswordChangeDeps {
  appConfig: CoveredKeys;
  storage: ChangeStorage;
  user: ChangeUserStore;
  tokens: ChangeTokens;
  syncConfig: ChangeSyncConfig;
  syncManager: ChangeSyncManager;
  busyState: { startSpinner(name: string, immediate?: boolean): void; stopSpinner(name: string): void };
  /** Held for the whole change: the auto-lock waits for its end, and a second change is refused. */
  lock?: Pick<VaultLock, 'hold' | 'isHeld'>;
  newTxid?: () => string;
}

/** Where a change stopped. Only "restore" leaves copies behind on purpose: backups that are the only old copy. */
export type PasswordChangeFailure =
  | 'busy'
  | 'syncNotStopped'
  | 'pendingRestore'
  | 'workCopies'
  | 'reencryption'
  | 'backups'
  | 'commit'
  | 'restore';

export type PasswordChangeOutcome =
  | { ok: true; announced: boolean; syncStateSaved: boolean }
  | {
      ok: false;
      failure: PasswordChangeFailure;
      /** The translation key of the cause, shown after `password.errorChangingPassword`. */
      cause: string | null;
      /** Some keys could not be copied back: their backups stay until the next unlock with the old password. */
      backupsKept: boolean;
      detail: string;
    };

export const PASSWORD_CHANGE_SPINNER = 'passwordChange';

const CAUSES: Record<PasswordChangeFailure, string | null> = {
  busy: 'operations.inProgress',
  syncNotStopped: null,
  pendingRestore: 'password.failedRestoringBackups',
  workCopies: 'password.errorCreatingWorkCopies',
  reencryption: 'password.failedEnablingCopies',
  backups: 'password.failedMakingBackups',
  // Every key was copied back: the data is as it was, the new password was not applied.
  commit: 'password.failedEnablingCopies',
  restore: 'password.failedRestoringBackups',
};

function failed(failure: PasswordChangeFailure, detail: string, backupsKept = false): PasswordChangeOutcome {
  return { ok: false, failure, cause: CAUSES[failure], backupsKept, detail };
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message || error.name : typeof error;
}

function passwordBytes(password: Uint8Array | string | null): Uint8Array {
  if (!password) {
    return new Uint8Array();
  }
  return typeof password === 'string' ? utf8Encode(password) : new Uint8Array(password);
}

/**
 * The change of the vault password as a transaction over every covered key: work copies re-encrypted under the
 * new password, backups of the stored values, then the keys replaced one by one, the witness last. A journal
 * written before the first copy tells the next unlock how to finish or undo a change that a crash cut short.
 * Synchronisation is stopped and the token store's queue held for the whole change, so nothing else writes a
 * covered key while the password is being switched.
 */
export function createPasswordChange(deps: PasswordChangeDeps) {
  const { storage, user, tokens, syncConfig } = deps;
  const keys = coveredKeys(deps.appConfig);
  const witnessKey = deps.appConfig.witnessStorageKey;
  const userKey = deps.appConfig.userStorageKey;
  const syncKey = deps.appConfig.syncConfigStorageKey;
  const lock = deps.lock ?? vaultLock;
  const encrypted = (key: string) => key !== userKey;
  const setPassword = (bytes: Uint8Array) =>
    user.update((value) => ({ ...value, password: new Uint8Array(bytes) }));

  /** Removes the copies of a change that did not replace anything; the journal goes once they are all gone. */
  async function abandon(
    journal: ChangeJournal | null,
    oldPassword: Uint8Array,
    outcome: PasswordChangeOutcome,
  ): Promise<PasswordChangeOutcome> {
    setPassword(oldPassword);
    if (!outcome.ok) {
      console.error('Password change error', outcome.failure, outcome.detail);
    }
    if (journal && !(await removeCopies(storage, journal))) {
      console.error('Password change: copies left for the next unlock to remove');
    }
    return outcome;
  }

  /** Copies the backups of the keys replaced so far back; those that fail are kept with the journal. */
  async function rollBack(
    journal: ChangeJournal,
    replaced: string[],
    oldPassword: Uint8Array,
    detail: string,
  ): Promise<PasswordChangeOutcome> {
    setPassword(oldPassword);
    const stuck: string[] = [];
    for (const key of replaced) {
      if (!(await storage.copyKey(backupKey(journal.txid, key), key)).ok) {
        stuck.push(key);
      }
    }
    if (stuck.length === 0) {
      return abandon(journal, oldPassword, failed('commit', detail));
    }
    console.error('Password change error: not copied back', stuck.join(', '), detail);
    // Without this the journal still says "commit", which the next unlock handles the same way.
    const marked = await writeJournal(storage, { ...journal, phase: 'rollback' });
    if (!marked.ok) {
      console.error('Password change: the journal keeps its commit phase', marked.reason);
    }
    return failed('restore', detail, true);
  }

  /** A change left in this session's data (copies that could not be removed) must end before another starts. */
  async function settleEarlierChange(): Promise<PasswordChangeOutcome | null> {
    const earlier = await readJournal(storage, deps.appConfig);
    if (!earlier.ok) {
      return failed('workCopies', earlier.reason);
    }
    const journal = earlier.journal;
    if (!journal) {
      return null;
    }
    const unfinished =
      journal.phase === 'rollback' ||
      (journal.phase === 'commit' && !(await commitFinished(storage, journal, witnessKey)));
    if (unfinished) {
      return failed('pendingRestore', 'an earlier change still waits to be restored', true);
    }
    return (await removeCopies(storage, journal))
      ? null
      : failed('workCopies', 'the copies of an earlier change could not be removed');
  }

  /** The read value as the work copy stores it. */
  function workValue(key: string, value: unknown, newPassword: string, hint: string, announce: boolean) {
    if (key === userKey && typeof value === 'object' && value !== null) {
      const record: Record<string, unknown> = { ...value };
      // Only where the record keeps the password (biometric unlock on a phone) does it get the new one.
      if (typeof record.password === 'string' && record.password !== '') {
        record.password = newPassword;
      }
      if (hint) {
        record.passwordHint = hint;
      } else {
        delete record.passwordHint;
      }
      return record;
    }
    if (key === syncKey && announce && typeof value === 'object' && value !== null) {
      // The replaced configuration carries the announcement itself, so a crash after the commit cannot lose it.
      return { ...value, isLocalStateDirty: true, hasPasswordChange: true };
    }
    return value;
  }

  /** How far a change came, for an error that no step answers. */
  interface Progress {
    committed: boolean;
    announced: boolean;
  }

  async function transaction(
    txid: string,
    oldPassword: Uint8Array,
    newPassword: string,
    hint: string,
    progress: Progress,
  ): Promise<PasswordChangeOutcome> {
    const newBytes = utf8Encode(newPassword);
    const unsettled = await settleEarlierChange();
    if (unsettled) {
      return abandon(null, oldPassword, unsettled);
    }
    const announce =
      Boolean(get(syncConfig).enabled) && tokens.getTokensCount() + tokens.getDeletedTokensCount() > 0;

    const present: string[] = [];
    for (const key of keys) {
      const exists = await storage.hasKey(key);
      // Cannot tell is not absent: a key skipped here would stay under the old password.
      if (!exists.ok) {
        return abandon(null, oldPassword, failed('workCopies', exists.reason));
      }
      if (exists.value) {
        present.push(key);
      }
    }
    const journal: ChangeJournal = { txid, phase: 'prepare', keys: commitOrder(present, witnessKey) };
    const started = await writeJournal(storage, journal);
    if (!started.ok) {
      return abandon(journal, oldPassword, failed('workCopies', started.reason));
    }

    // Each work copy is written once, re-encrypted from the key itself: a plain copy first would only be
    // overwritten, at the cost of one more read and write of the whole vault.
    for (const key of present) {
      setPassword(oldPassword);
      const read = await storage.getKey(key, null, true, encrypted(key), key);
      if (!read.ok || read.value === null) {
        const reason = read.ok ? 'the value is empty' : read.reason;
        return abandon(journal, oldPassword, failed('reencryption', `${key}: ${reason}`));
      }
      const value = workValue(key, read.value, newPassword, hint, announce);
      setPassword(newBytes);
      const written = await storage.setKey(workKey(txid, key), value, encrypted(key), key);
      if (!written.ok) {
        return abandon(journal, oldPassword, failed('reencryption', written.reason));
      }
    }

    for (const key of present) {
      const copied = await storage.copyKey(key, backupKey(txid, key));
      if (!copied.ok) {
        return abandon(journal, oldPassword, failed('backups', copied.reason));
      }
    }
    const committing = await writeJournal(storage, { ...journal, phase: 'commit' });
    if (!committing.ok) {
      return abandon(journal, oldPassword, failed('backups', committing.reason));
    }

    const replaced: string[] = [];
    for (const key of journal.keys) {
      replaced.push(key);
      const copied = await storage.copyKey(workKey(txid, key), key);
      if (!copied.ok) {
        return rollBack(journal, replaced, oldPassword, copied.reason);
      }
    }
    setPassword(newBytes);
    progress.committed = true;
    progress.announced = announce;
    tokens.markRekeyed();

    const done = await writeJournal(storage, { ...journal, phase: 'cleanup' });
    if (!done.ok) {
      // The journal still says "commit": the next unlock with the new password finishes the change.
      console.error(
        'Password change: the journal was not updated; the next unlock completes it',
        done.reason,
      );
    } else if (!(await removeCopies(storage, journal))) {
      console.error('Password change: copies left for the next unlock to remove');
    }

    if (announce) {
      syncConfig.update((value) => ({ ...value, isLocalStateDirty: true, hasPasswordChange: true }));
    }
    const saved = await syncConfig.save();
    if (!saved.ok) {
      console.error('Password change: the synchronisation configuration was not written', saved.reason);
    }
    user.update((value) => ({ ...value, passwordHint: hint }));
    await user.storeHint(hint);
    return { ok: true, announced: announce, syncStateSaved: saved.ok };
  }

  function restartSync(): void {
    deps.syncManager.startSync().catch((error: unknown) => {
      console.error('Password change: synchronisation did not start again', errorText(error));
    });
  }

  /** Replaces the vault password (the caller has checked the current one) and sets the hint. */
  async function change(newPassword: string, hint: string): Promise<PasswordChangeOutcome> {
    // One change at a time in the page: a second one would take as "old" whichever password the store holds at
    // this instant, and on its failure put it back over the first change's.
    if (lock.isHeld()) {
      return failed('busy', 'another password change is under way');
    }
    const txid = (deps.newTxid ?? randomKeyName)();
    const before = get(user);
    const oldPassword = passwordBytes(before.password);
    deps.busyState.startSpinner(PASSWORD_CHANGE_SPINNER);
    try {
      return await lock.hold(async () => {
        try {
          await deps.syncManager.stop();
        } catch (error) {
          console.error('Password change error', 'syncNotStopped', errorText(error));
          restartSync();
          return failed('syncNotStopped', errorText(error));
        }
        const progress: Progress = { committed: false, announced: false };
        try {
          return await tokens.whileHeld(() => transaction(txid, oldPassword, newPassword, hint, progress));
        } catch (error) {
          // Storage calls answer outcomes and never throw; should anything else, the journal is left as it is
          // for the next unlock to finish or undo. The session stays on the password the keys are under.
          console.error('Password change error', errorText(error));
          if (progress.committed) {
            return { ok: true, announced: progress.announced, syncStateSaved: false };
          }
          setPassword(oldPassword);
          return failed('workCopies', errorText(error));
        } finally {
          restartSync();
        }
      });
    } finally {
      oldPassword.fill(0);
      deps.busyState.stopSpinner(PASSWORD_CHANGE_SPINNER);
    }
  }

  return { change };
}

export type PasswordChange = ReturnType<typeof createPasswordChange>;
