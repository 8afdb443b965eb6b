import type { TokenRecord } from '../model/tokenRecord';
import type { StorageResult } from '../storage/storageResult';
import { OperationQueue } from './operationQueue';
import type { TokensStorage } from './storeServices';
import { isVaultDocument, newVaultDocument, type VaultDocument } from './vaultDocument';

export type VaultLoadFailure = 'cannotTell' | 'unreadable' | 'notAVault' | 'lockedMeanwhile';
/** `stored` false: there was no stored vault, and an empty one is held. */
export type VaultLoadOutcome =
  { ok: true; stored: boolean } | { ok: false; reason: VaultLoadFailure; detail: string; textKey?: string };

export type VaultSaveFailure = 'notLoaded' | 'notWritten';
/**
 * The outcome of a save is the outcome of the vault write. `syncStateSaved` false: the vault holds the change,
 * but the synchronisation configuration written after it was not.
 */
export type VaultSaveOutcome =
  { ok: true; syncStateSaved: boolean } | { ok: false; reason: VaultSaveFailure; detail: string };

/**
 * An opened record is held once, as its secret part: every save seals it again, so its envelope is dead weight
 * (most of a large vault's memory). Only an envelope stored last is let go, for the save puts a new one last: the
 * record's stored form keeps its member order. A record that did not open keeps its envelope, as stored.
 */
function forgetOpenedEnvelope(record: TokenRecord): void {
  if (typeof record !== 'object' || record === null || record.__decrypted === undefined) {
    return;
  }
  // The last two member names, without a list of all of them for each of thousands of records.
  let beforeLast = '';
  let last = '';
  for (const name in record) {
    if (Object.hasOwn(record, name)) {
      beforeLast = last;
      last = name;
    }
  }
  if (last === '__decrypted' && beforeLast === '__encrypted') {
    delete record.__encrypted;
  }
}

// 'unloaded': locked; nothing may be saved until the next load.
type LoadState = 'initial' | 'loaded' | 'failed' | 'unloaded';

/**
 * The vault document in memory, its loading and saving, and the one queue through which every step that reads
 * or writes it runs, so that changes, transfers and saves never interleave. `load` and `save` must be called
 * from inside `run`.
 */
export class VaultPersistence {
  readonly #storage: TokensStorage;
  readonly #key: string;
  readonly #saveSyncConfig: () => Promise<StorageResult<void>>;
  readonly #queue = new OperationQueue();
  #document: VaultDocument = newVaultDocument();
  #isSet = false;
  #loadState: LoadState = 'initial';
  #revision = 0;
  #savedRevision = 0;
  // Raised by every unload, so that an operation that was under way when the vault locked leaves no state behind.
  #epoch = 0;
  // Raised each time the stored vault is encrypted again under a new password.
  #keyEpoch = 0;
  // The latest run of revisions made only by taking in downloaded states, first to last.
  #takenIn = { from: -1, to: -1 };

  constructor(storage: TokensStorage, key: string, saveSyncConfig: () => Promise<StorageResult<void>>) {
    this.#storage = storage;
    this.#key = key;
    this.#saveSyncConfig = saveSyncConfig;
  }

  run<T>(task: () => Promise<T> | T): Promise<T> {
    return this.#queue.run(task);
  }

  get document(): VaultDocument {
    return this.#document;
  }

  /** Counts every change of the records in memory; a save knows from it whether it wrote the latest. */
  get revision(): number {
    return this.#revision;
  }

  replaceDocument(document: VaultDocument): void {
    this.#document = document;
    this.changed();
  }

  changed(): void {
    this.#revision += 1;
  }

  /** Every revision since `from` came from taking in a downloaded state (call inside `run`). */
  tookIn(from: number): void {
    this.#takenIn =
      this.#takenIn.to === from ? { ...this.#takenIn, to: this.#revision } : { from, to: this.#revision };
  }

  /**
   * Whether the records changed since `revision` other than by taking in downloaded states: two downloads in a
   * row must not take the first one's own result for a local change (and send the state up again).
   */
  changedSince(revision: number): boolean {
    if (revision === this.#revision) {
      return false;
    }
    const { from, to } = this.#takenIn;
    return !(from <= revision && revision <= to && this.#revision === to);
  }

  /** Counts the password changes of this session; an upload taken under an earlier password is stale. */
  get keyEpoch(): number {
    return this.#keyEpoch;
  }

  /**
   * The stored vault was encrypted again under a new password (call inside `run`). What memory holds is still what
   * is stored, but a snapshot taken before no longer is: its upload must not mark the new state as sent.
   */
  rekeyed(): void {
    const saved = this.#savedRevision === this.#revision;
    this.#keyEpoch += 1;
    this.changed();
    if (saved) {
      this.#savedRevision = this.#revision;
    }
  }

  /** True after a successful load or save, false after a failed one. */
  isSet(): boolean {
    return this.#isSet;
  }

  /** Locked, and not loaded since: nothing may be put into memory. */
  isUnloaded(): boolean {
    return this.#loadState === 'unloaded';
  }

  /** Whether what is stored is what memory holds. */
  isSaved(): boolean {
    return this.#savedRevision === this.#revision && this.#loadState !== 'failed';
  }

  /** On lock: forgets every record and refuses saves until the next successful load. */
  unload(): void {
    this.#epoch += 1;
    this.#document = newVaultDocument();
    this.#isSet = false;
    this.#loadState = 'unloaded';
    this.changed();
    this.#savedRevision = this.#revision;
  }

  async load(): Promise<VaultLoadOutcome> {
    const epoch = this.#epoch;
    const exists = await this.#storage.hasKey(this.#key);
    if (!exists.ok) {
      return this.#loadFailed('cannotTell', exists.reason);
    }
    let document = newVaultDocument();
    if (exists.value) {
      const read = await this.#storage.getKey<VaultDocument>(this.#key, null);
      // A vault that is there but cannot be read must never be replaced by an empty list.
      if (!read.ok) {
        return this.#loadFailed('unreadable', read.reason, read.textKey);
      }
      const stored = read.value;
      if (!isVaultDocument(stored)) {
        return this.#loadFailed('notAVault', 'the stored vault holds no record list');
      }
      document = { ...newVaultDocument(), ...stored, __decrypted: stored.__decrypted ?? {} };
      document.config.forEach(forgetOpenedEnvelope);
    }
    if (epoch !== this.#epoch) {
      return this.#loadFailed('lockedMeanwhile', 'the vault was locked while loading');
    }
    this.#document = document;
    this.changed();
    this.#savedRevision = this.#revision;
    this.#isSet = true;
    this.#loadState = 'loaded';
    return { ok: true, stored: exists.value };
  }

  async save(): Promise<VaultSaveOutcome> {
    if (this.#loadState === 'failed' || this.#loadState === 'unloaded') {
      return this.#saveFailed('notLoaded', 'the vault was not loaded');
    }
    const epoch = this.#epoch;
    if (this.#loadState === 'initial') {
      // Never loaded: only a vault that is not there yet may be written.
      const exists = await this.#storage.hasKey(this.#key);
      if (!exists.ok || exists.value) {
        return this.#saveFailed('notLoaded', 'the vault was not loaded');
      }
    }
    const revision = this.#revision;
    this.#document.modified_at = Date.now();
    const document: VaultDocument = {
      ...this.#document,
      config: this.#document.config.map((record) => (record.token ? { ...record, token: '' } : record)),
    };
    // The synchronisation state (it says that the change is yet to be sent) is written alongside: each write
    // derives its own key, and the two derivations overlap.
    const [written, config] = await Promise.all([
      this.#storage.setKey(this.#key, document),
      this.#saveSyncConfig(),
    ]);
    if (!written.ok) {
      return this.#saveFailed('notWritten', written.reason);
    }
    if (epoch !== this.#epoch) {
      // Stored, though the vault locked meanwhile: a change reported as failed would be made a second time.
      // Memory stays unloaded, and the configuration is not written without the password.
      return { ok: true, syncStateSaved: false };
    }
    this.#savedRevision = revision;
    this.#isSet = true;
    this.#loadState = 'loaded';
    // The change is stored: whatever happened to the configuration must not undo or repeat it.
    if (!config.ok) {
      console.error('Tokens: the synchronisation state was not written', config.reason);
    }
    return { ok: true, syncStateSaved: config.ok };
  }

  #loadFailed(reason: VaultLoadFailure, detail: string, textKey?: string): VaultLoadOutcome {
    console.error('Tokens: Error trying to load from storage', detail);
    this.#isSet = false;
    this.#loadState = 'failed';
    return textKey ? { ok: false, reason, detail, textKey } : { ok: false, reason, detail };
  }

  #saveFailed(reason: VaultSaveFailure, detail: string): VaultSaveOutcome {
    console.error('Error trying to store to storage', detail);
    this.#isSet = false;
    return { ok: false, reason, detail };
  }
}
