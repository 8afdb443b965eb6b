import { describe, expect, it } from 'vitest';
import { applyDocumentLanguage, documentLanguage } from './documentLanguage';

describe('document language', () => {
  it.each([
    ['en', 'en', 'ltr'],
    ['ar', 'ar', 'rtl'],
    ['gr', 'el', 'ltr'],
    ['de', 'de', 'ltr'],
    ['zh', 'zh', 'ltr'],
  ])('%s gives lang %s and dir %s', (language, lang, dir) => {
    expect(documentLanguage(language)).toEqual({ lang, dir });
  });

  it('sets both attributes, and a later language replaces them', () => {
    const root = document.createElement('html');
    applyDocumentLanguage('ar', root);
    expect([root.getAttribute('lang'), root.getAttribute('dir')]).toEqual(['ar', 'rtl']);
    applyDocumentLanguage('fr', root);
    expect([root.getAttribute('lang'), root.getAttribute('dir')]).toEqual(['fr', 'ltr']);
  });
});
