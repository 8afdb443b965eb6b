import { get } from 'svelte/store';
import { randomKeyName, utf8Encode } from '../crypto/index';
import { vaultLock } from '../session/vaultLock';
import {
  backupKey,
  changeState,
  commitOrder,
  coveredKeys,
  readJournal,
  textDigest,
  writeJournal,
  type ChangeJournal,
} from './changeJournal';
import { errorText, failed, type PasswordChangeDeps, type PasswordChangeOutcome } from './changeDeps';
import { removeCopies } from './leftovers';
import { createNewTexts } from './newStoredTexts';

export type {
  ChangeStorage,
  ChangeSyncConfig,
  ChangeTokens,
  ChangeUserStore,
  PasswordChangeDeps,
  PasswordChangeFailure,
  PasswordChangeOutcome,
} from './changeDeps';

export const PASSWORD_CHANGE_SPINNER = 'passwordChange';

function passwordBytes(password: Uint8Array | string | null): Uint8Array {
  if (!password) {
    return new Uint8Array();
  }
  return typeof password === 'string' ? utf8Encode(password) : new Uint8Array(password);
}

/**
 * The change of the vault password as a transaction over every covered key. A journal is written first; then,
 * side by side, backups of the stored values and the new texts sealed in memory; then the journal names the new
 * texts and the keys are replaced, the witness last: until it holds its new text the backups undo the change,
 * once it does the change is made. Each data file is written twice, its backup and itself. The next unlock
 * undoes what a crash cut short, from the journal. Synchronisation is stopped and the token store's queue held
 * for the whole change, so nothing else writes a covered key while the password is being switched.
 */
export function createPasswordChange(deps: PasswordChangeDeps) {
  const { storage, user, tokens, syncConfig } = deps;
  const keys = coveredKeys(deps.appConfig);
  const witnessKey = deps.appConfig.witnessStorageKey;
  const userKey = deps.appConfig.userStorageKey;
  const syncKey = deps.appConfig.syncConfigStorageKey;
  const lock = deps.lock ?? vaultLock;
  const newTexts = createNewTexts(deps);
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

  /** Copies the backups of the keys written so far back; those that fail are kept with the journal. */
  async function rollBack(
    journal: ChangeJournal,
    written: string[],
    oldPassword: Uint8Array,
    detail: string,
  ): Promise<PasswordChangeOutcome> {
    setPassword(oldPassword);
    const stuck: string[] = [];
    // The witness first: while it holds the old text, nothing can take the change for made.
    for (const key of [...written].reverse()) {
      if (!(await storage.copyKey(backupKey(journal.txid, key), key)).ok) {
        stuck.push(key);
      }
    }
    if (stuck.length === 0) {
      return abandon(journal, oldPassword, failed('commit', detail));
    }
    console.error('Password change error: not copied back', stuck.join(', '), detail);
    const marked = await writeJournal(storage, { ...journal, phase: 'rollback' });
    if (!marked.ok) {
      // The journal still names the keys' new texts: the next unlock with the old password restores them.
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
    const state = await changeState(storage, journal, witnessKey);
    if (state.replaced.length > 0) {
      return failed('pendingRestore', 'an earlier change still waits to be restored', true);
    }
    return (await removeCopies(storage, journal))
      ? null
      : failed('workCopies', 'the copies of an earlier change could not be removed');
  }

  /** The covered keys that are stored; null when that cannot be told. */
  async function presentKeys(): Promise<{ ok: true; keys: string[] } | { ok: false; reason: string }> {
    const exists = await Promise.all(keys.map((key) => storage.hasKey(key)));
    for (const answer of exists) {
      // Cannot tell is not absent: a key skipped here would stay under the old password.
      if (!answer.ok) {
        return { ok: false, reason: answer.reason };
      }
    }
    return { ok: true, keys: keys.filter((_, index) => exists[index].ok && exists[index].value) };
  }

  /** The journal, then a backup of every key; the outcome of the first that fails. */
  async function backUp(journal: ChangeJournal): Promise<PasswordChangeOutcome | null> {
    const started = await writeJournal(storage, journal);
    if (!started.ok) {
      return failed('backups', started.reason);
    }
    const copies = await Promise.all(
      journal.keys.map((key) => storage.copyKey(key, backupKey(journal.txid, key))),
    );
    const unsaved = copies.find((copy) => !copy.ok);
    return unsaved && !unsaved.ok ? failed('backups', unsaved.reason) : null;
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
    const [unsettled, present] = await Promise.all([settleEarlierChange(), presentKeys()]);
    if (unsettled) {
      return abandon(null, oldPassword, unsettled);
    }
    if (!present.ok) {
      return abandon(null, oldPassword, failed('workCopies', present.reason));
    }
    const announce =
      Boolean(get(syncConfig).enabled) && tokens.getTokensCount() + tokens.getDeletedTokensCount() > 0;
    const order = commitOrder(present.keys, witnessKey);
    const prepared: ChangeJournal = { txid, phase: 'prepare', keys: order, written: {} };

    // The stored files are copied while the new texts are sealed: the one waits on the host, the other on crypto.
    const [backedUp, made] = await Promise.all([
      backUp(prepared),
      newTexts.make({ present: order, oldPassword, newPassword, hint, announce }),
    ]);
    if (backedUp) {
      return abandon(prepared, oldPassword, backedUp);
    }
    if (!made.ok) {
      return abandon(prepared, oldPassword, failed('reencryption', made.reason));
    }
    const { texts } = made;
    const digests = await Promise.all(order.map((key) => textDigest(texts.get(key) as string)));
    const journal: ChangeJournal = {
      ...prepared,
      phase: 'commit',
      written: Object.fromEntries(order.map((key, index) => [key, digests[index]])),
    };
    const committing = await writeJournal(storage, journal);
    if (!committing.ok) {
      return abandon(journal, oldPassword, failed('backups', committing.reason));
    }

    // Every key but the witness side by side, then the witness: once it lands the change is made.
    const others = order.filter((key) => key !== witnessKey);
    const replaced = await Promise.all(
      others.map((key) => storage.setStoredText(key, texts.get(key) as string)),
    );
    const notReplaced = replaced.find((write) => !write.ok);
    if (notReplaced && !notReplaced.ok) {
      return rollBack(journal, others, oldPassword, notReplaced.reason);
    }
    if (order.includes(witnessKey)) {
      const witness = await storage.setStoredText(witnessKey, texts.get(witnessKey) as string);
      if (!witness.ok) {
        return rollBack(journal, order, oldPassword, witness.reason);
      }
    }
    texts.clear();
    setPassword(utf8Encode(newPassword));
    progress.committed = true;
    progress.announced = announce;
    tokens.markRekeyed();
    if (announce) {
      syncConfig.update((value) => ({ ...value, isLocalStateDirty: true, hasPasswordChange: true }));
    }
    user.update((value) => ({ ...value, passwordHint: hint }));

    if (!(await removeCopies(storage, journal, true))) {
      console.error('Password change: copies left for the next unlock to remove');
    }
    // A key that was not stored has no new text: its store writes it now, under the new password.
    let syncStateSaved = true;
    if (!order.includes(syncKey)) {
      const saved = await syncConfig.save();
      syncStateSaved = saved.ok;
      if (!saved.ok) {
        console.error('Password change: the synchronisation configuration was not written', saved.reason);
      }
    }
    if (!order.includes(userKey)) {
      await user.storeHint(hint);
    }
    return { ok: true, announced: announce, syncStateSaved };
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
