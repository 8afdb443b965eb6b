import type { AppConstants } from '../config/appConfig';
import type { StorageResult } from '../storage/storageResult';

/**
 * The journal of a password change: its own small plain data file, written before the first backup is made and
 * removed after the last one, so that the next unlock knows which copies exist and how far the change came.
 * `written` names, by its digest, the text the change writes over each key. A key that holds that text was
 * replaced; the others are as they were, or were saved again since. The witness is replaced last, so it tells
 * whether the change is made:
 * - "prepare": backups are being made; every stored key is still the old one, and `written` names nothing.
 * - "commit": the backups are complete; keys are being replaced. Until the witness holds its new text the
 *   backups undo the change; once it does, every key holds the new password's text and the change is made.
 * - "rollback": replacing failed and some backups could not be copied back; they are kept for the next unlock
 *   with the old password.
 */
export type JournalPhase = 'prepare' | 'commit' | 'rollback';

export interface ChangeJournal {
  txid: string;
  phase: JournalPhase;
  /** The covered keys that existed when the change began, in commit order (the witness last). */
  keys: string[];
  /** For each of those keys, the SHA-256 (hex) of the text the change writes over it; none while preparing. */
  written: Record<string, string>;
}

export const CHANGE_JOURNAL_KEY = 'pwd_change_journal';

const PHASES: readonly JournalPhase[] = ['prepare', 'commit', 'rollback'];
// randomKeyName(): "w" and 10 characters; anything else did not come from a change.
const TXID_PATTERN = /^w[a-z0-9]{10}$/;
const DIGEST_PATTERN = /^[0-9a-f]{64}$/;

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

export const backupKey = (txid: string, key: string): string => `bkp_${txid}_${key}`;

/** The SHA-256 of a stored text, in hex: names a text in the journal without keeping a copy of it. */
export async function textDigest(text: string): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text)));
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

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
  return storage.setKey(
    CHANGE_JOURNAL_KEY,
    { ...journal, keys: [...journal.keys], written: { ...journal.written } },
    false,
  );
}

export type JournalRead = { ok: true; journal: ChangeJournal | null } | { ok: false; reason: string };

function wellFormedWritten(
  value: unknown,
  phase: unknown,
  keys: readonly string[],
): value is Record<string, string> {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) {
    return false;
  }
  const written = value as Record<string, unknown>;
  const named = phase === 'prepare' ? [] : keys;
  return (
    Object.keys(written).length === named.length &&
    named.every((key) => typeof written[key] === 'string' && DIGEST_PATTERN.test(written[key]))
  );
}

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
    new Set(keys).size !== keys.length ||
    !wellFormedWritten(value.written, value.phase, keys)
  ) {
    return { ok: false, reason: 'the password-change journal is not one this application wrote' };
  }
  return {
    ok: true,
    journal: {
      txid: value.txid,
      phase: value.phase as JournalPhase,
      keys: [...keys],
      written: { ...value.written },
    },
  };
}

/** The digest of what a key holds now; null when it holds nothing; undefined when it cannot be read. */
async function storedDigest(storage: JournalStorage, key: string): Promise<string | null | undefined> {
  const read = await storage.getKey(key, null, true, false);
  if (!read.ok) {
    return undefined;
  }
  // Stored texts are compact JSON: parsed and serialised again they are the same text.
  return read.value === null ? null : textDigest(JSON.stringify(read.value));
}

/** What a journal's change left: whether it is made, and which keys need their backup back while it is not. */
export interface ChangeState {
  made: boolean;
  /**
   * Not made: the keys that hold the change's text, and those that cannot be read (their backup is the last
   * readable copy). A key saved since, under the old password, holds neither and keeps what it holds.
   */
  replaced: string[];
}

export async function changeState(
  storage: JournalStorage,
  journal: ChangeJournal,
  witnessKey: string,
): Promise<ChangeState> {
  if (journal.phase === 'prepare') {
    return { made: false, replaced: [] };
  }
  const digests = await Promise.all(journal.keys.map((key) => storedDigest(storage, key)));
  const holdsWritten = (index: number) => digests[index] === journal.written[journal.keys[index]];
  const witness = journal.keys.indexOf(witnessKey);
  // Without a witness (none existed when it began) only every key holding its new text makes the change.
  const made =
    journal.phase === 'commit' &&
    (witness >= 0 ? holdsWritten(witness) : journal.keys.every((_, index) => holdsWritten(index)));
  const replaced = made
    ? []
    : journal.keys.filter((_, index) => holdsWritten(index) || digests[index] === undefined);
  return { made, replaced };
}
