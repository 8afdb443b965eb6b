import { intlLocale, OP_NONE } from '../config/appConfig';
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

// Where a copy's code comes from: the entry and the list's reader of its code. Not enumerable, so spreads and JSON
// see a plain record.
const ENTRY = Symbol('display entry');
const CODE = Symbol('code of entry');

interface CodeSource {
  [ENTRY]: DisplayEntry;
  [CODE]: (entry: DisplayEntry) => string;
}

// One getter and setter for every copy: accessors made per copy put each copy in the engine's slow dictionary
// form, five times the memory and the time of a plain record, at every read of a list of thousands.
const tokenAccessor: PropertyDescriptor & ThisType<TokenRecord & CodeSource> = {
  enumerable: true,
  configurable: true,
  get() {
    return this[CODE](this[ENTRY]);
  },
  // A view that sets a code of its own holds it as a plain member.
  set(value: string) {
    Object.defineProperty(this, 'token', { value, writable: true, enumerable: true, configurable: true });
  },
};

/**
 * A fresh shallow copy for a view: changing it changes nothing in the store. Its `token` (the code) is computed by
 * `code` when first read: a list of thousands draws a screenful of cards, and only those show a code.
 */
export function displayCopy(
  entry: DisplayEntry,
  isCatalogueIcon: (icon: string) => boolean,
  code: (entry: DisplayEntry) => string,
): TokenRecord {
  const { record } = entry;
  const secret = record.__decrypted;
  const icon = secret?.icon ?? '';
  const shownIcon = icon && isCatalogueIcon(icon) ? icon : '';
  // Every member of the default token is set here; `token` is added last, as the accessor.
  const copy = {
    id: record.id,
    usage: record.usage || 0,
    ordering: record.ordering || 0,
    pinned: record.pinned || false,
    color: '',
    lastOp: record.lastOp || OP_NONE,
    cts: record.cts || 0,
    mts: record.mts || 0,
    __decrypted: {
      name: secret?.name ?? '',
      group: secret?.group || 'default',
      key: secret?.key ?? '',
      // The icon id becomes part of an image path: only ids of the catalogue are shown.
      icon: shownIcon,
      iconName: shownIcon ? (secret?.iconName ?? '') : '',
    },
  } as TokenRecord;
  Object.defineProperty(copy, ENTRY, { value: entry });
  Object.defineProperty(copy, CODE, { value: code });
  Object.defineProperty(copy, 'token', tokenAccessor);
  if (!secret) {
    copy.damaged = true;
  }
  return copy;
}
