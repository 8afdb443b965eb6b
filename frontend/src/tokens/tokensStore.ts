import type { Readable } from 'svelte/store';
import {
  appConfig as defaultAppConfig,
  OP_CREATED,
  OP_DELETED,
  OP_MODIFIED,
  OP_UNDELETED,
  type AppConstants,
} from '../config/appConfig';
import type { TokenRecord } from '../model/tokenRecord';
import { vaultLock, type VaultLock } from '../session/vaultLock';
import { STORED } from '../storage/storageResult';
import { BrandMatcher } from './brands/brandMatcher';
import type { BrandIndex } from './brands/catalogue';
import { collatorFor, type SortMethod } from './displayTokens';
import { mergeTokenConfigs, type MergeResult } from './merge';
import type { TokensStorage, TokensSyncClient, TokensSyncConfigStore } from './storeServices';
import { TokenList, type DisplayList, type TokensStoreValue } from './tokenList';
import { syncDownTokens, syncUpTokens, type SyncVault, type UploadOutcome } from './tokenSync';
import { newVaultDocument, type VaultDocument } from './vaultDocument';
import {
  VaultPersistence,
  type VaultLoadOutcome,
  type VaultSaveFailure,
  type VaultSaveOutcome,
} from './vaultPersistence';

export type { DisplayList, TokensStoreValue } from './tokenList';

export interface TokensStoreOptions {
  appConfig?: AppConstants;
  loadCatalogue?: () => Promise<BrandIndex>;
  /** The lock whose `locked` event makes the store forget its records. */
  lock?: VaultLock;
  /** The measured server clock minus the device's, ms: incoming times are judged against the corrected clock. */
  clockSkew?: () => number;
}

export type ChangeFailure =
  'unknownId' | 'damagedRecord' | 'iconsUnavailable' | 'changedMeanwhile' | VaultSaveFailure;

/**
 * What a change did. `ok` is the outcome of the vault write: true means the change is stored, and
 * `syncStateSaved` false then means only that the synchronisation configuration written after it was not.
 */
export type ChangeOutcome =
  { ok: true; syncStateSaved: boolean } | { ok: false; reason: ChangeFailure; detail: string };

export type ImportOutcome =
  | { ok: true; result: MergeResult; syncStateSaved: boolean }
  | { ok: false; reason: ChangeFailure; detail: string };

/**
 * A merge computed against the list as it is, nothing saved: what an import would store. It is stored as it stands
 * only while the list has not changed since (`revision`).
 */
export type ImportPreview =
  { ok: true; result: MergeResult; revision: number } | { ok: false; reason: ChangeFailure; detail: string };

/** What the synchronisation scheduler calls on the token store. */
export type TokensForSync = Pick<TokensStore, 'syncDown' | 'syncUp' | 'loadFromStorage' | 'onUploadEnded'>;

// Changes handed to an update never touch identity or history.
const PROTECTED_FIELDS = ['id', 'lastOp', 'cts', 'mts', 'token', 'source', '__encrypted', 'damaged'] as const;

const noop = () => undefined;

const failed = (reason: ChangeFailure, detail: string) => ({ ok: false, reason, detail }) as const;

/** A change made in memory, and how to take it back out when the vault cannot be written with it. */
interface AppliedChange {
  undo: () => void;
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message || error.name : typeof error;
}

/**
 * The single owner of the user's tokens while the vault is unlocked (context key `tokens`). It puts together the
 * vault's persistence and queue, the display list with its sort, and brand matching; every change answers an
 * outcome for the view that asked to show.
 */
export class TokensStore implements Readable<TokensStoreValue> {
  readonly storage: TokensStorage;
  readonly syncer: TokensSyncClient;
  readonly syncConfig: TokensSyncConfigStore;
  readonly appConfig: AppConstants;
  readonly #vault: VaultPersistence;
  readonly #list: TokenList;
  readonly #brands: BrandMatcher;
  readonly #uploadListeners = new Set<(outcome: UploadOutcome) => void>();
  readonly #clockSkew: () => number;

  readonly subscribe: Readable<TokensStoreValue>['subscribe'];

  constructor(
    storage: TokensStorage,
    syncer: TokensSyncClient,
    syncConfig: TokensSyncConfigStore,
    options: TokensStoreOptions = {},
  ) {
    this.storage = storage;
    this.syncer = syncer;
    this.syncConfig = syncConfig;
    this.appConfig = options.appConfig ?? defaultAppConfig;
    // A configuration kept as damaged has no state to record (synchronisation is off, and the user was told
    // once): its refusal is no news to report after every change. Most saves leave the configuration as it is
    // stored: it is written only when it changed.
    this.#vault = new VaultPersistence(storage, this.appConfig.storageKey, async () => {
      if (syncConfig.isDamaged?.()) {
        return STORED;
      }
      return syncConfig.saveIfChanged ? syncConfig.saveIfChanged() : syncConfig.save();
    });
    this.#brands = new BrandMatcher(options.loadCatalogue);
    this.#clockSkew = options.clockSkew ?? (() => 0);
    this.#list = new TokenList(this.appConfig, (icon) => this.#brands.isCatalogueIcon(icon));
    this.subscribe = this.#list.subscribe;
    (options.lock ?? vaultLock).onLocked(() => this.unload());
  }

  get TOKENS_CONFIG_DEFAULT(): VaultDocument {
    return newVaultDocument();
  }

  /** On lock: forgets every record and code and refuses saves until the next successful load. */
  unload(): void {
    this.#vault.unload();
    this.#list.clear();
    this.#publish();
  }

  // ----- listing -----

  /** Every code anew (each computed when first read); sorts when a method is given; publishes. */
  refresh(sortMethod?: SortMethod): void {
    this.#list.rebuild(this.#vault.document.config);
    if (sortMethod) {
      this.#list.sort(sortMethod, this.#vault.revision);
    }
    this.#publish();
  }

  sortByProperty(sortMethod?: SortMethod): void {
    if (!sortMethod) {
      return;
    }
    this.#list.sort(sortMethod, this.#vault.revision);
    this.#publish();
  }

  /** Display copies in the method's order (else the display order). A read: it never publishes. */
  getTokens(sortMethod?: SortMethod, deleted = false): TokenRecord[] {
    return this.#list.copies(deleted, sortMethod, this.#vault.revision);
  }

  /** The same as `getTokens`, each display copy made when the view first asks for it. A read: it never publishes. */
  getTokenList(sortMethod?: SortMethod, deleted = false): DisplayList {
    return this.#list.list(deleted, sortMethod, this.#vault.revision);
  }

  /**
   * The live records in the method's order (else the display order), not copied: for a pass that only reads
   * names and keys, as the export's, which a copy of every record would slow on a large vault. A read: it never
   * publishes.
   */
  getLiveRecords(sortMethod?: SortMethod): readonly Readonly<TokenRecord>[] {
    return this.#list.liveRecords(sortMethod, this.#vault.revision);
  }

  getTokensCount(): number {
    return this.#vault.document.config.filter((record) => record.lastOp !== OP_DELETED).length;
  }

  getDeletedTokensCount(): number {
    return this.#vault.document.config.filter((record) => record.lastOp === OP_DELETED).length;
  }

  isSetTokensConfig(): boolean {
    return this.#vault.isSet();
  }

  getTokensConfig(recordsOnly?: true): TokenRecord[];
  getTokensConfig(recordsOnly: false): VaultDocument;
  getTokensConfig(recordsOnly = true): TokenRecord[] | VaultDocument {
    return recordsOnly ? this.#vault.document.config : this.#vault.document;
  }

  /** Replaces the list (no save, no refresh); pointer and secret part of the vault stay. */
  setTokensConfig(records?: TokenRecord[] | null): void {
    this.#vault.replaceDocument({
      ...this.#vault.document,
      format: this.TOKENS_CONFIG_DEFAULT.format,
      modified_at: Date.now(),
      config: records ?? [],
      pwdChangeSig: '',
    });
    this.#markUnsent();
  }

  /**
   * Readies now (an unlock under way, the page waiting for its derivations) what the list's first drawing needs:
   * the brand catalogue, and the collator of its sort, which takes milliseconds to build in Chromium.
   */
  prepareForList(): void {
    this.#brands.catalogue().catch(noop);
    collatorFor(this.appConfig.language);
  }

  /** Changes, saves and transfers asked for from now on start once `step` has settled. */
  waitFor(step: Promise<unknown>): void {
    void this.#vault.run(() => step.then(noop, noop));
  }

  // ----- storage -----

  loadFromStorage(syncAfter = false, callback?: (saved: boolean) => void): Promise<VaultLoadOutcome> {
    return this.#vault.run(async () => {
      const loaded = await this.#loadInQueue();
      if (loaded.ok && syncAfter && this.#vault.document.config.length > 0) {
        this.syncUp(callback).catch((error: unknown) => {
          console.error('tokens.syncUp: Error syncing up', errorText(error));
        });
      }
      return loaded;
    });
  }

  async saveToStorage(syncAfter = true): Promise<VaultSaveOutcome> {
    const saved = await this.#vault.run(() => this.#saveInQueue());
    if (saved.ok && syncAfter) {
      await this.syncUp();
    }
    return saved;
  }

  // ----- changes -----

  /** Appends a new record; the outcome is that of its save (uploaded afterwards when synchronisation is on). */
  addTokenConfig(record: TokenRecord): Promise<ChangeOutcome> {
    return this.#change(async () => {
      const now = Date.now();
      const added: TokenRecord = { ...record, token: '', lastOp: OP_CREATED, cts: now, mts: now };
      delete added.__encrypted;
      delete added.damaged;
      added.__decrypted = { ...this.appConfig.DEFAULT_TOKEN.__decrypted!, ...record.__decrypted };
      await this.#brands.updateIcons([added]);
      const config = this.#vault.document.config;
      config.push(added);
      // The add view keeps the typed fields for another try: a record left behind would be stored twice.
      return {
        undo: () => {
          if (config.at(-1) === added) {
            config.pop();
          }
        },
      };
    });
  }

  updateTokenConfig(id: unknown, changes: Partial<TokenRecord>): Promise<ChangeOutcome> {
    return this.#change(async () => {
      const index = this.#indexOf(id, 'Cannot update this token config, could not find it in the list');
      if (index < 0) {
        return failed('unknownId', 'no such token');
      }
      const current = this.#vault.document.config[index];
      if (!current.__decrypted) {
        // Without its secret part the record can only be kept as stored (or deleted).
        return failed('damagedRecord', 'the token cannot be read');
      }
      const allowed: Partial<TokenRecord> = { ...changes };
      for (const field of PROTECTED_FIELDS) {
        delete allowed[field];
      }
      const updated: TokenRecord = {
        ...current,
        ...allowed,
        lastOp: current.lastOp === OP_UNDELETED ? OP_UNDELETED : OP_MODIFIED,
        mts: Date.now(),
      };
      if (allowed.__decrypted) {
        updated.__decrypted = { ...allowed.__decrypted };
      }
      delete updated.__encrypted;
      // Matched on the copy: a catalogue that cannot load leaves the stored record as it was.
      await this.#brands.updateIcons([updated]);
      return this.#replaceRecord(index, updated);
    });
  }

  deleteTokenConfig(id: unknown): Promise<ChangeOutcome> {
    return this.#change(() => {
      const index = this.#indexOf(id, 'Cannot delete this token config, could not find it in the list');
      if (index < 0) {
        return failed('unknownId', 'no such token');
      }
      const record = this.#vault.document.config[index];
      return this.#replaceRecord(index, { ...record, lastOp: OP_DELETED, mts: Date.now() });
    });
  }

  undeleteTokenConfig(id: unknown): Promise<ChangeOutcome> {
    return this.#change(() => {
      const index = this.#indexOf(id, 'Cannot update this token config, could not find it in the list');
      if (index < 0) {
        return failed('unknownId', 'no such token');
      }
      const current = this.#vault.document.config[index];
      if (!current.__decrypted) {
        return failed('damagedRecord', 'the token cannot be read');
      }
      const restored = { ...current, lastOp: OP_UNDELETED, mts: Date.now() };
      delete restored.__encrypted;
      return this.#replaceRecord(index, restored);
    });
  }

  /** Gives each record its brand icon in place; loads the catalogue once (a failure raises). */
  updateIcons(records: TokenRecord[]): Promise<void> {
    return this.#brands.updateIcons(records);
  }

  /** Merges incoming records into the list, matches every icon and saves, as one step of the queue. */
  async importRecords(incoming: unknown): Promise<ImportOutcome> {
    return this.#storeImport(() => this.#mergeIncoming(incoming));
  }

  /** The merge an import of these records would store, computed in the queue; nothing changes. */
  previewImport(incoming: unknown): Promise<ImportPreview> {
    return this.#vault.run(async (): Promise<ImportPreview> => {
      if (this.#vault.isUnloaded()) {
        return failed('notLoaded', 'the vault is locked');
      }
      return { ok: true, result: this.#mergeIncoming(incoming), revision: this.#vault.revision };
    });
  }

  /**
   * Stores exactly the previewed merge. When the list changed since the preview (a download, another change),
   * nothing is stored: the preview no longer says what would happen.
   */
  importPreviewed(preview: Extract<ImportPreview, { ok: true }>): Promise<ImportOutcome> {
    return this.#storeImport(() =>
      this.#vault.revision === preview.revision
        ? preview.result
        : failed('changedMeanwhile', 'the list changed since the preview'),
    );
  }

  #mergeIncoming(incoming: unknown): MergeResult {
    return mergeTokenConfigs(this.appConfig, incoming, this.#vault.document.config, {
      clock: Date.now() + this.#clockSkew(),
    });
  }

  async #storeImport(
    merge: () => MergeResult | Extract<ImportOutcome, { ok: false }>,
  ): Promise<ImportOutcome> {
    const outcome = await this.#vault.run(async (): Promise<ImportOutcome> => {
      if (this.#vault.isUnloaded()) {
        return failed('notLoaded', 'the vault is locked');
      }
      const result = merge();
      if ('ok' in result) {
        return result;
      }
      const merged = result.config.map((record) => ({ ...record }));
      try {
        await this.#brands.updateIcons(merged);
      } catch (error) {
        return failed('iconsUnavailable', errorText(error));
      }
      const before = this.#vault.document;
      this.setTokensConfig(merged);
      const replaced = this.#vault.document;
      const saved = await this.#saveInQueue();
      if (!saved.ok) {
        // The user is told nothing was imported: the list must not show the records, nor a later save store
        // them. A lock meanwhile has already emptied the list, and that stays.
        if (this.#vault.document === replaced) {
          this.#vault.replaceDocument(before);
          // A refresh during the write may have shown the records.
          this.refresh();
        }
        return failed(saved.reason, saved.detail);
      }
      return { ok: true, result, syncStateSaved: saved.syncStateSaved };
    });
    if (outcome.ok) {
      await this.syncUp();
    }
    return outcome;
  }

  // ----- password change -----

  /**
   * Runs work with the vault's queue held: no change, load, save or transfer step of this store runs until it
   * has ended, so nothing is written under a password that is being replaced.
   */
  whileHeld<T>(work: () => Promise<T>): Promise<T> {
    return this.#vault.run(work);
  }

  /** Inside `whileHeld`: the opened vault document when memory holds what is stored, else null. */
  storedDocument(): VaultDocument | null {
    return this.#vault.isSet() && this.#vault.isSaved() ? this.#vault.document : null;
  }

  /** Inside `whileHeld`: the stored vault is now encrypted under a new password. */
  markRekeyed(): void {
    this.#vault.rekeyed();
  }

  // ----- synchronisation -----

  syncDown(force = false): Promise<unknown> {
    return syncDownTokens(this.#syncVault(), force);
  }

  async syncUp(callback?: (saved: boolean) => void): Promise<void> {
    const outcome = await syncUpTokens(this.#syncVault(), callback);
    for (const listener of this.#uploadListeners) {
      listener(outcome);
    }
  }

  /** Tells the listener how every upload ended, whoever asked for it (a change, a load, the scheduler). */
  onUploadEnded(listener: (outcome: UploadOutcome) => void): () => void {
    this.#uploadListeners.add(listener);
    return () => this.#uploadListeners.delete(listener);
  }

  // ----- internals -----

  #syncVault(): SyncVault {
    return {
      appConfig: this.appConfig,
      storage: this.storage,
      syncer: this.syncer,
      syncConfig: this.syncConfig,
      vault: this.#vault,
      reloaded: () => this.#afterLoad(),
      clockSkew: this.#clockSkew,
    };
  }

  /**
   * Runs one change in the queue and saves it. `apply` answers a failure, or the change it made in memory; a
   * change the vault could not be written with is taken back out, so that memory stays what is stored (and no
   * later save stores what the user was told failed).
   */
  async #change(
    apply: () => Promise<ChangeOutcome | AppliedChange> | ChangeOutcome | AppliedChange,
  ): Promise<ChangeOutcome> {
    const outcome = await this.#vault.run(async (): Promise<ChangeOutcome> => {
      let applied: AppliedChange;
      try {
        const result = await apply();
        if (!('undo' in result)) {
          return result;
        }
        applied = result;
      } catch (error) {
        return failed('iconsUnavailable', errorText(error));
      }
      this.#vault.changed();
      this.#markUnsent();
      const revision = this.#vault.revision;
      const saved = await this.#saveInQueue();
      if (!saved.ok && this.#vault.revision === revision) {
        applied.undo();
        this.#vault.changed();
        // A refresh during the write may have shown the change.
        this.refresh();
      }
      return saved.ok ? saved : failed(saved.reason, saved.detail);
    });
    if (outcome.ok) {
      await this.syncUp();
    }
    return outcome;
  }

  async #loadInQueue(): Promise<VaultLoadOutcome> {
    const loaded = await this.#vault.load();
    if (loaded.ok) {
      this.#afterLoad();
    }
    return loaded;
  }

  #afterLoad(): void {
    this.refresh();
    // Icons are shown only once known to be catalogue ids.
    this.#brands.catalogue().then(
      () => this.#publish(),
      () => undefined,
    );
  }

  async #saveInQueue(): Promise<VaultSaveOutcome> {
    const saved = await this.#vault.save();
    if (saved.ok) {
      this.refresh();
    }
    return saved;
  }

  /** Puts `record` in the place of the one at `index`; the undo puts the previous one back. */
  #replaceRecord(index: number, record: TokenRecord): AppliedChange {
    const config = this.#vault.document.config;
    const previous = config[index];
    config[index] = record;
    return {
      undo: () => {
        if (config[index] === record) {
          config[index] = previous;
        }
      },
    };
  }

  #indexOf(id: unknown, missing: string): number {
    const index = this.#vault.document.config.findIndex((record) => record.id === id);
    if (index < 0) {
      console.warn(missing, typeof id === 'string' ? id : String(id));
    }
    return index;
  }

  #markUnsent(): void {
    this.syncConfig.update((config) => ({ ...config, isLocalStateDirty: true }));
  }

  #publish(): void {
    this.#list.publish(this.#vault.document.config);
  }
}

let instance: TokensStore | undefined;

/** The one token store: later calls return the first instance. */
export function createTokensStore(
  storage: TokensStorage,
  syncer: TokensSyncClient,
  syncConfig: TokensSyncConfigStore,
  options: TokensStoreOptions = {},
): TokensStore {
  instance ??= new TokensStore(storage, syncer, syncConfig, options);
  return instance;
}
