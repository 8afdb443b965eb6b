import type { AppConstants } from '../config/appConfig';
import type { StorageResult } from '../storage/storageResult';

/**
 * The journal of a password change: its own small plain data file, written before the first copy is made and
 * removed after the last one, so that the next unlock knows which copies exist and how far the change came.
 * - "prepare": copies are being made; every stored key is still the old one.
 * - "commit": work copies and backups are complete; keys are being replaced (the witness last).
 * - "rollback": replacing failed and some backups could not be copied back; they are kept for the next unlock.
 * - "cleanup": every key holds one consistent state; only the copies are left to remove.
 */
export type JournalPhase = 'prepare' | 'commit' | 'rollback' | 'cleanup';

export interface ChangeJournal {
  txid: string;
  phase: JournalPhase;
  /** The covered keys that existed when the change began, in commit order (the witness last). */
  keys: string[];
}

export const CHANGE_JOURNAL_KEY = 'pwd_change_journal';

const PHASES: readonly JournalPhase[] = ['prepare', 'commit', 'rollback', 'cleanup'];
// randomKeyName(): "w" and 10 characters; anything else did not come from a change.
const TXID_PATTERN = /^w[a-z0-9]{10}$/;

export type CoveredKeys = Pick<
  AppConstants,
  'storageKey' | 'syncConfigStorageKey' | 'witnessStorageKey' | 'userStorageKey'
>;

/** The keys a change covers, in the order of its loops. */
export function coveredKeys(config: CoveredKeys): string[] {
  return [config.storageKey, config.syncConfigStorageKey, config.witnessStorageKey, config.userStorageKey];
}

/** The keys to replace, the witness last: until it is replaced, the old password still proves itself. */
export function commitOrder(keys: readonly string[], witnessKey: string): string[] {
  return [...keys.filter((key) => key !== witnessKey), ...keys.filter((key) => key === witnessKey)];
}

export const workKey = (txid: string, key: string): string => `work_${txid}_${key}`;
export const backupKey = (txid: string, key: string): string => `bkp_${txid}_${key}`;

interface JournalStorage {
  getKey(
    key: string,
    defaultValue?: unknown,
    useRecordConfig?: boolean,
    decrypt?: boolean,
  ): Promise<StorageResult<unknown>>;
  setKey(key: string, value: unknown, encrypt?: boolean): Promise<StorageResult<void>>;
}

/** It names no secret: it is written in clear, so the next unlock can read it before any password is known. */
export function writeJournal(storage: JournalStorage, journal: ChangeJournal): Promise<StorageResult<void>> {
  return storage.setKey(CHANGE_JOURNAL_KEY, { ...journal, keys: [...journal.keys] }, false);
}

export type JournalRead = { ok: true; journal: ChangeJournal | null } | { ok: false; reason: string };

/**
 * The stored journal, null when there is none. What it names comes from a file: only a well-formed id and the
 * covered keys are taken, so a planted journal cannot make the recovery copy or remove anything else.
 */
export async function readJournal(storage: JournalStorage, config: CoveredKeys): Promise<JournalRead> {
  const read = await storage.getKey(CHANGE_JOURNAL_KEY, null, true, false);
  if (!read.ok) {
    return { ok: false, reason: read.reason };
  }
  if (read.value === null) {
    return { ok: true, journal: null };
  }
  const value = read.value as Partial<ChangeJournal> | null;
  const covered = coveredKeys(config);
  const keys = Array.isArray(value?.keys) ? value.keys : null;
  if (
    typeof value !== 'object' ||
    typeof value?.txid !== 'string' ||
    !TXID_PATTERN.test(value.txid) ||
    !PHASES.includes(value.phase as JournalPhase) ||
    !keys ||
    !keys.every((key) => covered.includes(key)) ||
    new Set(keys).size !== keys.length
  ) {
    return { ok: false, reason: 'the password-change journal is not one this application wrote' };
  }
  return { ok: true, journal: { txid: value.txid, phase: value.phase as JournalPhase, keys: [...keys] } };
}

/**
 * Whether a change's commit ran to its end: the witness, replaced last, holds its work copy. The journal may still
 * say "commit" when writing its next phase failed and the session went on under the new password.
 */
export async function commitFinished(
  storage: JournalStorage,
  journal: ChangeJournal,
  witnessKey: string,
): Promise<boolean> {
  if (!journal.keys.includes(witnessKey)) {
    return false;
  }
  const live = await storage.getKey(witnessKey, null, true, false);
  const work = await storage.getKey(workKey(journal.txid, witnessKey), null, true, false);
  return (
    live.ok && work.ok && work.value !== null && JSON.stringify(live.value) === JSON.stringify(work.value)
  );
}
