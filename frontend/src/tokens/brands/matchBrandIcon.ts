import type { TokenRecord } from '../../model/tokenRecord';
import type { BrandIconEntry, BrandIndex } from './catalogue';

const MAIL_RULES = [
  { domain: '@gmail.com', icon: 'gmail', iconName: 'GMail' },
  { domain: '@outlook.com', icon: 'outlook', iconName: 'Outlook' },
] as const;

/** The entry a name matches, or null; `icon`/`iconName` of the mail rules come as an entry-like pair. */
export function findBrand(name: string, index: BrandIndex): Pick<BrandIconEntry, 'id' | 'name'> | null {
  const text = name.trim().toLowerCase();
  for (const rule of MAIL_RULES) {
    if (text.includes(rule.domain)) {
      return { id: rule.icon, name: rule.iconName };
    }
  }
  const exact = index.byId.get(text);
  if (exact !== undefined) {
    return index.entries[exact];
  }
  // An entry holding the whole text as a keyword scores its length, which no single word can beat.
  const whole = index.byKeyword.get(text);
  if (whole && text.length > 0) {
    return index.entries[whole[0]];
  }
  // Otherwise an entry scores the length of the first word of the text among its keywords.
  const scores = new Map<number, number>();
  for (const word of text.split(' ')) {
    for (const position of index.byKeyword.get(word) ?? []) {
      if (!scores.has(position)) {
        scores.set(position, word.length);
      }
    }
  }
  let best = -1;
  let bestScore = 0;
  for (const [position, score] of scores) {
    if (score > bestScore || (score === bestScore && score > 0 && position < best)) {
      best = position;
      bestScore = score;
    }
  }
  return best < 0 ? null : index.entries[best];
}

/** Gives the record the icon its name matches; with no match the previous icon stays. */
export function matchBrandIcon(record: TokenRecord, index: BrandIndex): boolean {
  const secret = record.__decrypted;
  if (!secret) {
    return false;
  }
  const brand = findBrand(secret.name ?? '', index);
  if (!brand) {
    return false;
  }
  secret.icon = brand.id;
  secret.iconName = brand.name;
  return true;
}

/** Matches every record in place. */
export function updateIconsWith(records: TokenRecord[], index: BrandIndex): void {
  for (const record of records) {
    matchBrandIcon(record, index);
  }
}
