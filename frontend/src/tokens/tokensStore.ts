import { get, writable, type Readable } from 'svelte/store';
import {
  appConfig as defaultAppConfig,
  OP_CREATED,
  OP_DELETED,
  OP_MODIFIED,
  OP_UNDELETED,
  type AppConstants,
} from '../config/appConfig';
import { translateWithArgs } from '../i18n/index';
import { isStorageFailure } from '../storage/index';
import { toastStore } from '../stores/index';
import { brandIconPath, fetchBrandCatalogue, type BrandIndex } from './brands/catalogue';
import { updateIconsWith } from './brands/matchBrandIcon';
import { displayCopy, sortEntries, type DisplayEntry, type SortMethod } from './displayTokens';
import { mergeTokenConfigs, type MergeResult } from './merge';
import { OperationQueue } from './operationQueue';
import type {
  ToastSink,
  TokensStorage,
  TokensSyncClient,
  TokensSyncConfigStore,
  Translate,
} from './storeServices';
import { syncDownTokens, syncUpTokens, type SyncHost } from './tokenSync';
import type { TokenRecord } from './tokenRecord';
import { clearCodeCache, totpCode } from './totp';
import { isVaultDocument, newVaultDocument, type VaultDocument } from './vaultDocument';

/** What subscribers receive: counts are absent until the first load. */
export interface TokensStoreValue {
  version: number;
  count?: number;
  deletedCount?: number;
}

export interface TokensStoreOptions {
  appConfig?: AppConstants;
  toasts?: ToastSink;
  translate?: Translate;
  loadCatalogue?: () => Promise<BrandIndex>;
}

// 'unloaded': locked; nothing may be saved until the next load.
type LoadState = 'initial' | 'loaded' | 'failed' | 'unloaded';

const DANGER = 'qv-pill qv-pill-danger';
// Changes handed to an update never touch identity or history.
const PROTECTED_FIELDS = ['id', 'lastOp', 'cts', 'mts', 'token', 'source', '__encrypted'] as const;

/** The single owner of the user's tokens while the vault is unlocked (context key `tokens`). */
export class TokensStore implements Readable<TokensStoreValue> {
  readonly storage: TokensStorage;
  readonly syncer: TokensSyncClient;
  readonly syncConfig: TokensSyncConfigStore;
  readonly appConfig: AppConstants;
  readonly toasts: ToastSink;
  readonly translate: Translate;
  readonly #loadCatalogue: () => Promise<BrandIndex>;
  readonly #queue = new OperationQueue();
  readonly #value = writable<TokensStoreValue>({ version: 0 });
  #document: VaultDocument = newVaultDocument();
  #entries: DisplayEntry[] = [];
  #version = 0;
  #isSet = false;
  #loadState: LoadState = 'initial';
  #revision = 0;
  #savedRevision = 0;
  // Raised by every unload, so that an operation that was under way when the vault locked leaves no state behind.
  #epoch = 0;
  #catalogue: BrandIndex | null = null;
  #catalogueRequest: Promise<BrandIndex> | null = null;
  #sortCache: {
    revision: number;
    method: SortMethod;
    language: string;
    order: TokenRecord[];
  } | null = null;

  readonly subscribe = this.#value.subscribe;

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
    this.toasts = options.toasts ?? toastStore;
    this.translate = options.translate ?? ((key, args) => translateWithArgs(key, args ?? []));
    this.#loadCatalogue = options.loadCatalogue ?? (() => fetchBrandCatalogue());
  }

  get TOKENS_CONFIG_DEFAULT(): VaultDocument {
    return newVaultDocument();
  }

  /** On lock: forgets every record and code and refuses saves until the next successful load. */
  unload(): void {
    this.#epoch += 1;
    this.#document = newVaultDocument();
    this.#entries = [];
    this.#sortCache = null;
    this.#isSet = false;
    this.#loadState = 'unloaded';
    this.#changed();
    this.#savedRevision = this.#revision;
    clearCodeCache();
    this.#publish();
  }

  // ----- listing -----

  refresh(sortMethod?: SortMethod): void {
    const now = Date.now();
    this.#entries = this.#document.config.map((record) => ({
      record,
      token: this.#codeOf(record, now),
    }));
    if (sortMethod) {
      this.sortByProperty(sortMethod);
      return;
    }
    this.#publish();
  }

  sortByProperty(sortMethod?: SortMethod): void {
    if (!sortMethod) {
      return;
    }
    this.#entries = this.#sorted(sortMethod);
    this.#publish();
  }

  /** The order only changes with the list, the method or the language: a refresh per period reuses it. */
  #sorted(sortMethod: SortMethod): DisplayEntry[] {
    const language = this.appConfig.language;
    const cache = this.#sortCache;
    if (
      cache &&
      cache.revision === this.#revision &&
      cache.method === sortMethod &&
      cache.language === language &&
      cache.order.length === this.#entries.length
    ) {
      const byRecord = new Map(this.#entries.map((entry) => [entry.record, entry]));
      const reordered = cache.order.map((record) => byRecord.get(record));
      if (reordered.every((entry) => entry !== undefined)) {
        return reordered as DisplayEntry[];
      }
    }
    const sorted = sortEntries(this.#entries, sortMethod, language);
    this.#sortCache = {
      revision: this.#revision,
      method: sortMethod,
      language,
      order: sorted.map((entry) => entry.record),
    };
    return sorted;
  }

  getTokens(sortMethod?: SortMethod, deleted = false): TokenRecord[] {
    if (sortMethod) {
      this.sortByProperty(sortMethod);
    }
    const isIcon = (icon: string) => brandIconPath(this.#catalogue, icon) !== null;
    return this.#entries
      .filter((entry) => (entry.record.lastOp === OP_DELETED) === deleted)
      .map((entry) => displayCopy(this.appConfig, entry, isIcon));
  }

  getTokensCount(): number {
    return this.#document.config.filter((record) => record.lastOp !== OP_DELETED).length;
  }

  getDeletedTokensCount(): number {
    return this.#document.config.filter((record) => record.lastOp === OP_DELETED).length;
  }

  isSetTokensConfig(): boolean {
    return this.#isSet;
  }

  getTokensConfig(recordsOnly?: true): TokenRecord[];
  getTokensConfig(recordsOnly: false): VaultDocument;
  getTokensConfig(recordsOnly = true): TokenRecord[] | VaultDocument {
    return recordsOnly ? this.#document.config : this.#document;
  }

  /** Replaces the list (no save, no refresh); pointer and secret part of the vault stay. */
  setTokensConfig(records?: TokenRecord[] | null): void {
    this.#document = {
      ...this.#document,
      format: this.TOKENS_CONFIG_DEFAULT.format,
      modified_at: Date.now(),
      config: records ?? [],
      pwdChangeSig: '',
    };
    this.#changed();
    this.#markUnsent();
  }

  // ----- storage -----

  loadFromStorage(syncAfter = false, callback?: (saved: boolean) => void): Promise<true | undefined> {
    return this.#queue.run(async () => {
      const loaded = await this.#loadLocked();
      if (!loaded) {
        this.#toast('error.cannotDecryptPwdChange');
        return undefined;
      }
      if (syncAfter && this.#document.config.length > 0) {
        this.syncUp(callback).catch((error: unknown) => {
          console.error('tokens.syncUp: Error syncing up', errorName(error));
        });
      }
      return true;
    });
  }

  async saveToStorage(syncAfter = true): Promise<boolean | undefined> {
    const saved = await this.#queue.run(() => this.#saveLocked());
    if (!saved) {
      this.#toast('add.errorSaving');
      return undefined;
    }
    if (syncAfter) {
      await this.syncUp();
      return true;
    }
    return true;
  }

  // ----- changes -----

  /** Appends a new record; resolves true once saved (and uploaded when synchronisation is on). */
  addTokenConfig(record: TokenRecord): Promise<boolean> {
    let added: TokenRecord | undefined;
    return this.#change(
      async () => {
        const now = Date.now();
        added = { ...record, token: '', lastOp: OP_CREATED, cts: now, mts: now };
        delete added.__encrypted;
        added.__decrypted = { ...this.appConfig.DEFAULT_TOKEN.__decrypted!, ...record.__decrypted };
        await this.updateIcons([added]);
        this.#document.config.push(added);
        return true;
      },
      // The add view keeps the typed fields for another try: a record left behind would be stored twice.
      () => {
        const index = added ? this.#document.config.indexOf(added) : -1;
        if (index >= 0) {
          this.#document.config.splice(index, 1);
        }
      },
    );
  }

  updateTokenConfig(id: unknown, changes: Partial<TokenRecord>): Promise<boolean> {
    return this.#change(async () => {
      const index = this.#indexOf(id, 'Cannot update this token config, could not find it in the list');
      if (index < 0) {
        return false;
      }
      const current = this.#document.config[index];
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
      await this.updateIcons([updated]);
      this.#document.config[index] = updated;
      return true;
    });
  }

  deleteTokenConfig(id: unknown): Promise<boolean> {
    return this.#change(() => {
      const index = this.#indexOf(id, 'Cannot delete this token config, could not find it in the list');
      if (index < 0) {
        return false;
      }
      const record = this.#document.config[index];
      this.#document.config[index] = { ...record, lastOp: OP_DELETED, mts: Date.now() };
      return true;
    });
  }

  undeleteTokenConfig(id: unknown): Promise<boolean> {
    return this.#change(() => {
      const index = this.#indexOf(id, 'Cannot update this token config, could not find it in the list');
      if (index < 0) {
        return false;
      }
      const restored = { ...this.#document.config[index], lastOp: OP_UNDELETED, mts: Date.now() };
      delete restored.__encrypted;
      this.#document.config[index] = restored;
      return true;
    });
  }

  /** Gives each record its brand icon in place; loads the catalogue once (a failure raises). */
  async updateIcons(records: TokenRecord[]): Promise<void> {
    updateIconsWith(records, await this.#brandIndex());
  }

  /** Merges incoming records into the list, matches every icon and saves, as one step of the queue. */
  importRecords(incoming: unknown): Promise<{ result: MergeResult; saved: boolean }> {
    return this.#queue.run(async () => {
      const result = mergeTokenConfigs(this.appConfig, incoming, this.#document.config);
      const merged = result.config.map((record) => ({ ...record }));
      await this.updateIcons(merged);
      this.setTokensConfig(merged);
      const saved = await this.#saveLocked();
      return { result, saved };
    });
  }

  // ----- synchronisation -----

  syncDown(force = false): Promise<unknown> {
    return syncDownTokens(this.#syncHost(), force);
  }

  syncUp(callback?: (saved: boolean) => void): Promise<void> {
    return syncUpTokens(this.#syncHost(), callback);
  }

  // ----- internals -----

  #syncHost(): SyncHost {
    return {
      store: this,
      queue: this.#queue,
      document: () => this.#document,
      replaceDocument: (document) => {
        this.#document = document;
        this.#changed();
      },
      revision: () => this.#revision,
      isSaved: () => this.#savedRevision === this.#revision && this.#loadState !== 'failed',
      saveLocked: () => this.#saveLocked(),
      loadLocked: () => this.#loadLocked(),
    };
  }

  /** `undoUnwritten` takes the change back out of memory when the vault could not be written with it. */
  async #change(apply: () => Promise<boolean> | boolean, undoUnwritten?: () => void): Promise<boolean> {
    const saved = await this.#queue.run(async () => {
      if (!(await apply())) {
        return null;
      }
      this.#changed();
      this.#markUnsent();
      const revision = this.#revision;
      const written = await this.#saveLocked();
      if (!written && undoUnwritten && this.#savedRevision !== revision) {
        undoUnwritten();
        this.#changed();
      }
      return written;
    });
    if (saved === null) {
      return false;
    }
    if (!saved) {
      // The view that asked shows the failure; a second toast here would repeat it.
      return false;
    }
    await this.syncUp();
    return true;
  }

  #indexOf(id: unknown, missing: string): number {
    const index = this.#document.config.findIndex((record) => record.id === id);
    if (index < 0) {
      console.warn(missing, typeof id === 'string' ? id : String(id));
    }
    return index;
  }

  #codeOf(record: TokenRecord, now: number): string {
    if (record.lastOp === OP_DELETED) {
      return '';
    }
    const key = record.__decrypted?.key;
    if (!key) {
      // An empty key has no code: showing one would be a wrong code.
      console.warn('_updateTokensInConfig, no key for record', record.id);
      return '';
    }
    return totpCode(key, this.appConfig.otpCycleDuration, now) ?? '';
  }

  #changed(): void {
    this.#revision += 1;
  }

  #markUnsent(): void {
    this.syncConfig.update((config) => ({ ...config, isLocalStateDirty: true }));
  }

  #publish(): void {
    this.#version += 1;
    this.#value.set({
      version: this.#version,
      count: this.getTokensCount(),
      deletedCount: this.getDeletedTokensCount(),
    });
  }

  #toast(key: string): void {
    this.toasts.add({ message: this.translate(key), classes: DANGER });
  }

  #brandIndex(): Promise<BrandIndex> {
    if (this.#catalogue) {
      return Promise.resolve(this.#catalogue);
    }
    this.#catalogueRequest ??= this.#loadCatalogue().then(
      (index) => {
        this.#catalogue = index;
        return index;
      },
      (error: unknown) => {
        // The next matching tries again.
        this.#catalogueRequest = null;
        throw error;
      },
    );
    return this.#catalogueRequest;
  }

  async #loadLocked(): Promise<boolean> {
    const key = this.appConfig.storageKey;
    const epoch = this.#epoch;
    try {
      const exists = await this.storage.hasKey(key);
      if (get(this.storage) === 'error') {
        throw new Error('vault presence unknown');
      }
      let document = newVaultDocument();
      if (exists) {
        const stored = await this.storage.getKey<VaultDocument>(key, null);
        // A vault that is there but cannot be read must never be replaced by an empty list.
        if (isStorageFailure(stored) || !isVaultDocument(stored) || get(this.storage) === 'error') {
          throw new Error('vault unreadable');
        }
        document = { ...newVaultDocument(), ...stored, __decrypted: stored.__decrypted ?? {} };
      }
      if (epoch !== this.#epoch) {
        throw new Error('the vault was locked while loading');
      }
      this.#document = document;
      this.#changed();
      this.#savedRevision = this.#revision;
      this.#isSet = true;
      this.#loadState = 'loaded';
      this.refresh();
      // Icons are shown only once known to be catalogue ids.
      this.#brandIndex().then(
        () => this.#publish(),
        () => undefined,
      );
      return true;
    } catch (error) {
      console.error('Tokens: Error trying to load from storage', errorName(error));
      this.#isSet = false;
      this.#loadState = 'failed';
      return false;
    }
  }

  async #saveLocked(): Promise<boolean> {
    const key = this.appConfig.storageKey;
    try {
      if (this.#loadState === 'failed' || this.#loadState === 'unloaded') {
        throw new Error('the vault was not loaded');
      }
      const epoch = this.#epoch;
      if (this.#loadState === 'initial') {
        const exists = await this.storage.hasKey(key);
        if (exists || get(this.storage) === 'error') {
          throw new Error('the vault was not loaded');
        }
      }
      const revision = this.#revision;
      this.#document.modified_at = Date.now();
      const document: VaultDocument = {
        ...this.#document,
        config: this.#document.config.map((record) => (record.token ? { ...record, token: '' } : record)),
      };
      if (!(await this.storage.setKey(key, document))) {
        throw new Error('vault not written');
      }
      if (epoch !== this.#epoch) {
        throw new Error('the vault was locked while saving');
      }
      this.#savedRevision = revision;
      if (!(await this.storage.setKey(this.appConfig.syncConfigStorageKey, get(this.syncConfig)))) {
        throw new Error('sync configuration not written');
      }
      this.#isSet = true;
      this.#loadState = 'loaded';
      this.refresh();
      return true;
    } catch (error) {
      console.error('Error trying to store to storage', errorName(error));
      this.#isSet = false;
      return false;
    }
  }
}

export function errorName(error: unknown): string {
  return error instanceof Error ? error.message || error.name : typeof error;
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
