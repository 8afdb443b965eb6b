import { intlLocale } from '../config/appConfig';

// Scripts written right to left among the interface languages.
const RIGHT_TO_LEFT = new Set(['ar']);

/** The page's `lang` and `dir` for a language code of the tables: screen readers and layout follow them. */
export function documentLanguage(language: string): { lang: string; dir: 'ltr' | 'rtl' } {
  return { lang: intlLocale(language), dir: RIGHT_TO_LEFT.has(language) ? 'rtl' : 'ltr' };
}

export function applyDocumentLanguage(language: string, root: HTMLElement = document.documentElement): void {
  const { lang, dir } = documentLanguage(language);
  root.lang = lang;
  root.dir = dir;
}
