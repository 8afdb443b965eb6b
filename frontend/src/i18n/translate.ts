import { formatText } from './formatText';

/** {family: {key: text}}; texts may hold markup and "%1" to "%5". */
export type LanguageTable = Record<string, Record<string, string>>;

const tables = new Map<string, LanguageTable>();
let activeLanguage = 'en';
let fallbackLanguage = 'en';

export function getActiveLanguage(): string {
  return activeLanguage;
}

export function getFallbackLanguage(): string {
  return fallbackLanguage;
}

export function setLanguage(code: string): void {
  if (code) {
    activeLanguage = code;
  }
}

export function setFallbackLanguage(code: string): void {
  if (code) {
    fallbackLanguage = code;
  }
}

export function hasStrings(code: string): boolean {
  return tables.has(code);
}

/** A family of the new table replaces the whole family held before. */
export function addStrings(code: string, table: LanguageTable): void {
  const held = tables.get(code) ?? {};
  for (const [family, entries] of Object.entries(table)) {
    held[family] = { ...entries };
  }
  tables.set(code, held);
}

function ownEntry<T>(record: Record<string, T> | undefined, name: string): T | undefined {
  // Own entries only: "constructor.name" must not find Object's name through the prototype.
  return record !== undefined && Object.hasOwn(record, name) ? record[name] : undefined;
}

function lookup(code: string, family: string, key: string): string {
  const text = ownEntry(ownEntry(tables.get(code), family), key);
  return typeof text === 'string' ? text : '';
}

export function translate(key: unknown, language: string = activeLanguage): string {
  if (key === undefined || key === null || key === '') {
    return '';
  }
  if (typeof key !== 'string') {
    console.error('Key must be a string or have a split method', typeof key, key);
    return key as string;
  }
  const parts = key.split('.');
  if (parts.length < 2) {
    return key;
  }
  const [family, entry] = parts;
  return lookup(language, family, entry) || lookup(fallbackLanguage, family, entry) || key;
}

export function translateWithArgs(key: string, args: unknown, language: string = activeLanguage): string {
  return formatText(translate(key, language), args);
}
