import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { addStrings, setLanguage, translate, translateWithArgs } from './translate';

beforeAll(() => {
  addStrings('en', {
    pages: { settings: 'Settings', about: 'About' },
    list: { deleted: 'Deleted <strong>%1</strong>' },
    base: { empty: '' },
  });
  addStrings('de', {
    pages: { settings: 'Einstellungen', about: '' },
    list: { deleted: '<strong>%1</strong> gelöscht' },
  });
});

afterEach(() => {
  setLanguage('en');
  vi.restoreAllMocks();
});

describe('translate', () => {
  it.each([
    ['pages.settings', 'de', 'Einstellungen'],
    ['pages.settings.extra', 'de', 'Einstellungen'],
    ['pages.about', 'de', 'About'],
    ['pages.missing', 'de', 'pages.missing'],
    ['pages', 'de', 'pages'],
    ['base.empty', 'en', 'base.empty'],
    ['', 'en', ''],
    ['pages.settings', 'fr', 'Settings'],
    ['constructor.name', 'de', 'constructor.name'],
    ['pages.constructor', 'de', 'pages.constructor'],
    ['toString.name', 'en', 'toString.name'],
  ])('translate(%o, %o) is %o', (key, language, expected) => {
    expect(translate(key, language)).toBe(expected);
  });

  it('uses the active language by default and logs a key that is not text', () => {
    setLanguage('de');
    expect(translate('pages.settings')).toBe('Einstellungen');
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(translate(42)).toBe(42);
    expect(errors).toHaveBeenCalledWith('Key must be a string or have a split method', 'number', 42);
  });

  it('shows markup in an inserted token name as visible characters', () => {
    setLanguage('de');
    expect(translateWithArgs('list.deleted', ['<b>Bank</b>'])).toBe(
      '<strong>&lt;b&gt;Bank&lt;/b&gt;</strong> gelöscht',
    );
  });

  it('a family added again replaces the whole family', () => {
    addStrings('fr', { pages: { settings: 'Réglages', about: 'À propos' } });
    addStrings('fr', { pages: { settings: 'Paramètres' } });
    expect(translate('pages.settings', 'fr')).toBe('Paramètres');
    expect(translate('pages.about', 'fr')).toBe('About');
  });
});
