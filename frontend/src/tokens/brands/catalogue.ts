/** One brand of the catalogue "/img/brands/icons.json" (keys are icon ids, values these entries). */
export interface BrandIconEntry {
  id: string;
  name: string;
  format: 'svg';
  keywords: string[];
}

export type BrandCatalogueFile = Record<string, BrandIconEntry>;

export const BRAND_CATALOGUE_URL = '/img/brands/icons.json';
export const BRAND_ICONS_FOLDER = '/img/brands/icons/';

const ALL_DIGITS = /^\d+$/;

/** The catalogue prepared for matching: entries in matching order and lookups by id and keyword. */
export interface BrandIndex {
  entries: BrandIconEntry[];
  /** Position of the first entry with each id. */
  byId: Map<string, number>;
  /** Positions, ascending, of the entries holding each keyword. */
  byKeyword: Map<string, number[]>;
}

function isEntry(value: unknown): value is BrandIconEntry {
  if (typeof value !== 'object' || value === null) {
    return false;
  }
  const entry = value as Partial<BrandIconEntry>;
  return (
    typeof entry.id === 'string' &&
    entry.id.length > 0 &&
    typeof entry.name === 'string' &&
    Array.isArray(entry.keywords) &&
    entry.keywords.every((keyword) => typeof keyword === 'string')
  );
}

/**
 * Builds the index in catalogue order: the file's order, except that ids made only of digits come first
 * (where a parsed JSON object enumerates them anyway).
 */
export function indexBrandCatalogue(file: unknown): BrandIndex {
  if (typeof file !== 'object' || file === null || Array.isArray(file)) {
    throw new Error('Brand catalogue: not an object');
  }
  const keys = Object.keys(file);
  const ordered = [
    ...keys.filter((key) => ALL_DIGITS.test(key)),
    ...keys.filter((key) => !ALL_DIGITS.test(key)),
  ];
  const entries: BrandIconEntry[] = [];
  const byId = new Map<string, number>();
  const byKeyword = new Map<string, number[]>();
  for (const key of ordered) {
    const entry = (file as Record<string, unknown>)[key];
    if (!isEntry(entry)) {
      throw new Error(`Brand catalogue: invalid entry ${key}`);
    }
    const position = entries.length;
    entries.push(entry);
    if (!byId.has(entry.id)) {
      byId.set(entry.id, position);
    }
    for (const keyword of new Set(entry.keywords)) {
      const positions = byKeyword.get(keyword);
      if (positions) {
        positions.push(position);
      } else {
        byKeyword.set(keyword, [position]);
      }
    }
  }
  return { entries, byId, byKeyword };
}

/** Fetches and indexes the catalogue; a failed fetch or an unreadable file raises. */
export async function fetchBrandCatalogue(
  fetchText: (url: string) => Promise<Response> = (url) => fetch(url),
): Promise<BrandIndex> {
  const response = await fetchText(BRAND_CATALOGUE_URL);
  if (!response.ok) {
    throw new Error(`Brand catalogue: status ${response.status}`);
  }
  return indexBrandCatalogue(await response.json());
}

/** The image path of a catalogue id, or null for anything that is not one (it would become part of a path). */
export function brandIconPath(index: BrandIndex | null | undefined, icon: unknown): string | null {
  if (typeof icon !== 'string' || !index?.byId.has(icon)) {
    return null;
  }
  return `${BRAND_ICONS_FOLDER}${icon}.svg`;
}
