import { intlLocale, OP_NONE, type AppConstants } from '../config/appConfig';
import type { TokenRecord } from '../model/tokenRecord';

/** A display entry: the stored record and the code computed at the last refresh. */
export interface DisplayEntry {
  record: TokenRecord;
  token: string;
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

/** A fresh shallow copy for a view: changing it changes nothing in the store. */
export function displayCopy(
  appConfig: Pick<AppConstants, 'DEFAULT_TOKEN'>,
  entry: DisplayEntry,
  isCatalogueIcon: (icon: string) => boolean,
): TokenRecord {
  const { record, token } = entry;
  const secret = record.__decrypted;
  const icon = secret?.icon ?? '';
  const copy: TokenRecord = {
    ...appConfig.DEFAULT_TOKEN,
    id: record.id,
    token,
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
  if (!secret) {
    copy.damaged = true;
  }
  return copy;
}
