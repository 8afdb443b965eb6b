import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appConfig } from '../config/appConfig';

type Module = typeof import('./index');

const table = (code: string) => ({ pages: { settings: `settings-${code}` } });

// Each test gets fresh module state: the loader keeps what it fetched.
async function freshLoader(
  device: { tag?: string; code?: string },
  browser?: string,
  failing: string[] = [],
) {
  vi.resetModules();
  const i18n: Module = await import('./index');
  const { appConfig: config } = await import('../config/appConfig');
  const fetchTable = vi.fn(async (path: string) => {
    const code = path.split('/').at(-2) ?? '';
    if (failing.includes(code)) {
      throw new Error('HTTP 404');
    }
    return table(code);
  });
  i18n.configureLanguageSources({
    device: { getLanguageTag: async () => device.tag, getLanguageCode: async () => ({ value: device.code }) },
    browserLanguage: () => browser,
    fetchTable,
  });
  return { i18n, config, fetchTable };
}

beforeEach(() => {
  appConfig.language = 'en';
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe('loadLanguage', () => {
  it.each([
    ['a tag de-DE selects German through the code', { tag: 'de-DE', code: 'de' }, undefined, 'de'],
    ['zh-CN selects zh', { tag: 'zh-CN', code: 'zh' }, undefined, 'zh'],
    ['a Greek device starts in English', { tag: 'el-GR', code: 'el' }, 'el', 'en'],
    ['an offered tag wins over the code', { tag: 'fr', code: 'de' }, undefined, 'fr'],
    ['the browser setting comes third', { tag: 'xx-YY', code: 'xx' }, 'sv', 'sv'],
    ['nothing usable keeps appConfig.language', {}, undefined, 'en'],
  ])('%s', async (_label, device, browser, expected) => {
    const { i18n, config } = await freshLoader(device, browser);
    await expect(i18n.loadLanguage()).resolves.toBe(expected);
    expect(i18n.getActiveLanguage()).toBe(expected);
    expect(config.language).toBe(expected);
    expect(i18n.translate('pages.settings')).toBe(`settings-${expected}`);
  });

  it('a requested language wins over the device and is fetched once', async () => {
    const { i18n, fetchTable } = await freshLoader({ tag: 'de-DE', code: 'de' });
    await i18n.loadLanguage();
    await expect(i18n.loadLanguage('it')).resolves.toBe('it');
    await expect(i18n.loadLanguage('it')).resolves.toBe('it');
    await expect(i18n.loadLanguage('de')).resolves.toBe('de');
    await expect(i18n.loadLanguage('en')).resolves.toBe('en');
    await expect(i18n.loadLanguage('de')).resolves.toBe('de');
    expect(fetchTable.mock.calls.map(([path]) => path)).toEqual([
      'locales/en/main.json',
      'locales/de/main.json',
      'locales/it/main.json',
    ]);
  });

  it('anchors the path at the root on the web', async () => {
    const { i18n, config, fetchTable } = await freshLoader({ code: 'nl' });
    config.platform = 'web';
    try {
      await i18n.loadLanguage();
    } finally {
      config.platform = 'unknown';
    }
    expect(fetchTable).toHaveBeenCalledWith('/locales/nl/main.json');
  });

  it('a table that cannot load logs its line and keeps the previous language', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { i18n } = await freshLoader({ code: 'en' }, undefined, ['pl']);
    await i18n.loadLanguage();
    await expect(i18n.loadLanguage('pl')).resolves.toBe('en');
    expect(errors).toHaveBeenCalledWith(
      'ZEMO: could not load pl language strings, using default',
      expect.any(Error),
    );
    expect(i18n.translate('pages.settings')).toBe('settings-en');
  });

  it('without the English table every lookup shows its key', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { i18n } = await freshLoader({ code: 'en' }, undefined, ['en']);
    await expect(i18n.loadLanguage()).resolves.toBe('en');
    expect(i18n.translate('pages.settings')).toBe('pages.settings');
  });

  it('loads one after another: the last request wins and a table is fetched once', async () => {
    const { i18n, fetchTable } = await freshLoader({ code: 'en' });
    await i18n.loadLanguage();
    const slow = new Set(['de']);
    fetchTable.mockImplementation(async (path: string) => {
      const code = path.split('/').at(-2) ?? '';
      await new Promise((resolve) => setTimeout(resolve, slow.has(code) ? 30 : 0));
      return table(code);
    });
    const results = await Promise.all([
      i18n.loadLanguage('de'),
      i18n.loadLanguage('de'),
      i18n.loadLanguage('fr'),
    ]);
    expect(results).toEqual(['de', 'de', 'fr']);
    expect(i18n.getActiveLanguage()).toBe('fr');
    expect(i18n.translate('pages.settings')).toBe('settings-fr');
    expect(fetchTable.mock.calls.map(([path]) => path)).toEqual([
      'locales/en/main.json',
      'locales/de/main.json',
      'locales/fr/main.json',
    ]);
  });
});
