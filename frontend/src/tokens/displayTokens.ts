import { intlLocale, OP_NONE, type AppConstants } from '../config/appConfig';
import type { TokenRecord } from '../model/tokenRecord';

/** The moment of one refresh of the display list, and how many times the list had been cleared by then. */
export interface Refresh {
  at: number;
  clears: number;
}

/** A display entry: the stored record, and its code at the last refresh once that code has been read. */
export interface DisplayEntry {
  record: TokenRecord;
  refresh: Refresh;
  token?: string;
}

export type SortMethod = string;

const collators = new Map<string, Intl.Collator>();

/** One collator per language: building one per comparison makes a long sort take seconds. */
export function collatorFor(language: string): Intl.Collator {
  let collator = collators.get(language);
  if (!collator) {
    collator = new Intl.Collator(intlLocale(language), { numeric: true, ignorePunctuation: true });
    collators.set(language, collator);
  }
  return collator;
}

function fieldText(entry: DisplayEntry, field: string): string {
  const value = (entry.record.__decrypted as unknown as Record<string, unknown> | undefined)?.[field];
  return typeof value === 'string' ? value : '';
}

/**
 * Pinned entries first, each group ordered by the named secret-part field ("name"), digit runs by value and
 * punctuation ignored; "-name" is the ascending order reversed. The sort is stable, so equal names keep their order.
 */
export function sortEntries(entries: DisplayEntry[], method: SortMethod, language: string): DisplayEntry[] {
  const descending = method.startsWith('-');
  const field = descending ? method.slice(1) : method;
  const collator = collatorFor(language);
  const keyed = entries.map((entry) => ({ entry, text: fieldText(entry, field) }));
  const byText = (a: { text: string }, b: { text: string }) => collator.compare(a.text, b.text);
  const pinned = keyed.filter((item) => item.entry.record.pinned === true).sort(byText);
  const unpinned = keyed.filter((item) => item.entry.record.pinned !== true).sort(byText);
  if (descending) {
    pinned.reverse();
    unpinned.reverse();
  }
  return [...pinned, ...unpinned].map((item) => item.entry);
}

/**
 * A fresh shallow copy for a view: changing it changes nothing in the store. Its `token` (the code) is computed by
 * `code` when first read: a list of thousands draws a screenful of cards, and only those show a code.
 */
export function displayCopy(
  appConfig: Pick<AppConstants, 'DEFAULT_TOKEN'>,
  entry: DisplayEntry,
  isCatalogueIcon: (icon: string) => boolean,
  code: (entry: DisplayEntry) => string,
): TokenRecord {
  const { record } = entry;
  const secret = record.__decrypted;
  const icon = secret?.icon ?? '';
  const copy: TokenRecord = {
    ...appConfig.DEFAULT_TOKEN,
    id: record.id,
    token: '',
    usage: record.usage || 0,
    ordering: record.ordering || 0,
    pinned: record.pinned || false,
    lastOp: record.lastOp || OP_NONE,
    cts: record.cts || 0,
    mts: record.mts || 0,
    color: '',
    __decrypted: {
      name: secret?.name ?? '',
      group: secret?.group || 'default',
      key: secret?.key ?? '',
      // The icon id becomes part of an image path: only ids of the catalogue are shown.
      icon: icon && isCatalogueIcon(icon) ? icon : '',
      iconName: icon && isCatalogueIcon(icon) ? (secret?.iconName ?? '') : '',
    },
  };
  Object.defineProperty(copy, 'token', {
    enumerable: true,
    configurable: true,
    get: () => code(entry),
    // A view that sets a code of its own holds it as a plain member.
    set: (value: string) =>
      Object.defineProperty(copy, 'token', { value, writable: true, enumerable: true, configurable: true }),
  });
  if (!secret) {
    copy.damaged = true;
  }
  return copy;
}
