import { writable, type Readable } from 'svelte/store';
import { OP_DELETED, type AppConstants } from '../config/appConfig';
import type { TokenRecord } from '../model/tokenRecord';
import { displayCopy, sortEntries, type DisplayEntry, type Refresh, type SortMethod } from './displayTokens';
import { totpCode } from './totp';

/** What subscribers receive: counts are absent until the first load. */
export interface TokensStoreValue {
  version: number;
  count?: number;
  deletedCount?: number;
}

type ListConstants = Pick<AppConstants, 'otpCycleDuration' | 'language'>;

interface SortCache {
  revision: number;
  method: SortMethod;
  language: string;
  /** The entries sorted, and the entries they were sorted from. */
  from: DisplayEntry[];
  sorted: DisplayEntry[];
}

/**
 * A display list read for a view: its names at once, each display copy only when first asked for (a list of
 * thousands draws a screenful of them). A copy is the same object at every ask; none is made once the list it
 * was read from has been cleared (a lock).
 */
export interface DisplayList {
  readonly length: number;
  /** The name of each, in order: what a search looks through. */
  readonly names: readonly string[];
  at(index: number): TokenRecord | undefined;
}

/**
 * The display list: each record with the code of its last refresh, in display order, and the store value that
 * announces it. Only `rebuild`, `sort` and `publish` change what subscribers see; reading never does. A code is
 * computed when it is first read, for the moment of its refresh, so a refresh costs no more than the cards drawn.
 */
export class TokenList implements Readable<TokensStoreValue> {
  readonly #appConfig: ListConstants;
  readonly #isCatalogueIcon: (icon: string) => boolean;
  readonly #value = writable<TokensStoreValue>({ version: 0 });
  #entries: DisplayEntry[] = [];
  // Raised by every clear (a lock): codes of the records read before it are not computed any more.
  #clears = 0;
  #version = 0;
  #sortCache: SortCache | null = null;

  readonly subscribe = this.#value.subscribe;

  constructor(appConfig: ListConstants, isCatalogueIcon: (icon: string) => boolean) {
    this.#appConfig = appConfig;
    this.#isCatalogueIcon = isCatalogueIcon;
  }

  /** Every record in stored order, each with its code at `now` (computed when first read). */
  rebuild(records: TokenRecord[], now = Date.now()): void {
    const refresh: Refresh = { at: now, clears: this.#clears };
    this.#entries = records.map((record) => ({ record, refresh }));
  }

  /** Puts the display list in the order of the method; `revision` names the state of the records. */
  sort(method: SortMethod, revision: number): void {
    this.#entries = this.#ordered(method, revision);
  }

  /** Display copies of the tombstones (deleted) or of the other records, in the order of the method if given. */
  copies(deleted: boolean, method: SortMethod | undefined, revision: number): TokenRecord[] {
    return this.#selected(deleted, method, revision).map((entry) =>
      displayCopy(entry, this.#isCatalogueIcon, this.#codeOfEntry),
    );
  }

  /** The same as `copies`, each copy made when first asked for. */
  list(deleted: boolean, method: SortMethod | undefined, revision: number): DisplayList {
    const entries = this.#selected(deleted, method, revision);
    const clears = this.#clears;
    const made: (TokenRecord | undefined)[] = [];
    return {
      length: entries.length,
      names: entries.map((entry) => entry.record.__decrypted?.name ?? ''),
      at: (index) => {
        const entry = entries[index];
        if (entry === undefined || clears !== this.#clears) {
          return undefined;
        }
        made[index] ??= displayCopy(entry, this.#isCatalogueIcon, this.#codeOfEntry);
        return made[index];
      },
    };
  }

  /** The tombstones (deleted) or the other records, in the order of the method if given. */
  #selected(deleted: boolean, method: SortMethod | undefined, revision: number) {
    const entries = method ? this.#ordered(method, revision) : this.#entries;
    return entries.filter((entry) => (entry.record.lastOp === OP_DELETED) === deleted);
  }

  /** The live records themselves, in the order of the method if given: for reads that need no display copy. */
  liveRecords(method: SortMethod | undefined, revision: number): readonly TokenRecord[] {
    const entries = method ? this.#ordered(method, revision) : this.#entries;
    const live: TokenRecord[] = [];
    for (const entry of entries) {
      if (entry.record.lastOp !== OP_DELETED) {
        live.push(entry.record);
      }
    }
    return live;
  }

  publish(records: TokenRecord[]): void {
    this.#version += 1;
    const deletedCount = records.filter((record) => record.lastOp === OP_DELETED).length;
    this.#value.set({ version: this.#version, count: records.length - deletedCount, deletedCount });
  }

  clear(): void {
    this.#clears += 1;
    this.#entries = [];
    this.#sortCache = null;
  }

  /**
   * The entry's code at its refresh, computed once. A copy read after a later refresh keeps the code of its own
   * (as it did when codes were computed at once); after the list is cleared one not yet computed stays empty, so
   * that no key is worked with once the vault is locked.
   */
  readonly #codeOfEntry = (entry: DisplayEntry): string => {
    if (entry.token === undefined) {
      if (entry.refresh.clears !== this.#clears) {
        return '';
      }
      entry.token = this.#codeOf(entry.record, entry.refresh.at);
    }
    return entry.token;
  };

  /** The order only changes with the records, the method or the language: a refresh per period reuses it. */
  #ordered(method: SortMethod, revision: number): DisplayEntry[] {
    const language = this.#appConfig.language;
    const cache = this.#sortCache;
    if (
      cache &&
      cache.revision === revision &&
      cache.method === method &&
      cache.language === language &&
      cache.sorted.length === this.#entries.length
    ) {
      // Sorted ahead of the view's read (before the list opens): the same entries in the same order.
      if (cache.from === this.#entries) {
        return cache.sorted;
      }
      // Sorted at the refresh and read again by the view: already in order, nothing to rebuild.
      if (this.#entries.every((entry, index) => entry.record === cache.sorted[index].record)) {
        return this.#entries;
      }
      const byRecord = new Map(this.#entries.map((entry) => [entry.record, entry]));
      const reordered = cache.sorted.map((entry) => byRecord.get(entry.record));
      if (reordered.every((entry) => entry !== undefined)) {
        return reordered as DisplayEntry[];
      }
    }
    const sorted = sortEntries(this.#entries, method, language);
    this.#sortCache = { revision, method, language, from: this.#entries, sorted };
    return sorted;
  }

  #codeOf(record: TokenRecord, now: number): string {
    if (record.lastOp === OP_DELETED || !record.__decrypted) {
      return '';
    }
    const key = record.__decrypted.key;
    if (!key) {
      // An empty key has no code: showing one would be a wrong code.
      console.warn('_updateTokensInConfig, no key for record', record.id);
      return '';
    }
    return totpCode(key, this.#appConfig.otpCycleDuration, now) ?? '';
  }
}
