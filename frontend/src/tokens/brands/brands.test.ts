import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { appConfig } from '../../config/appConfig';
import type { TokenRecord } from '../../model/tokenRecord';
import { brandIconPath, indexBrandCatalogue, type BrandIndex } from './catalogue';
import { findBrand, matchBrandIcon } from './matchBrandIcon';

interface BrandGenerator {
  generate(outDir: string): number;
  keywordsOf(title: string): string[];
}

const generatorUrl = pathToFileURL(join(import.meta.dirname, '../../../build/generators/brands.mjs')).href;
let outDir = '';
let generator: BrandGenerator;
let file: Record<string, { id: string; name: string; keywords: string[] }>;
let index: BrandIndex;

beforeAll(async () => {
  generator = (await import(/* @vite-ignore */ generatorUrl)) as BrandGenerator;
  outDir = mkdtempSync(join(tmpdir(), 'zemo-brands-'));
  generator.generate(outDir);
  file = JSON.parse(readFileSync(join(outDir, 'img/brands/icons.json'), 'utf8')) as typeof file;
  index = indexBrandCatalogue(file);
});

afterAll(() => rmSync(outDir, { recursive: true, force: true }));

describe('generated brand catalogue', () => {
  it('keeps the leading, sorted and trailing order, and one image per id', () => {
    const ids = Object.values(file).map((entry) => entry.id);
    // The file lists "42" in its sorted place; a parsed object enumerates it first.
    const raw = readFileSync(join(outDir, 'img/brands/icons.json'), 'utf8');
    expect(raw.startsWith('{"oracle":')).toBe(true);
    const fileOrder = [...raw.matchAll(/"id":"([^"]+)"/g)].map((match) => match[1]);
    expect(fileOrder.slice(0, 10)).toEqual([
      'oracle',
      'mercury',
      'wave',
      'revolut',
      'azure',
      'outlook',
      'teams',
      'linkedin',
      'microsoft',
      'mxroute',
    ]);
    expect(fileOrder.slice(-2)).toEqual(['zemo', 'dorvex']);
    const body = fileOrder.slice(10, -2);
    expect(body).toEqual([...body].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0)));
    const images = readdirSync(join(outDir, 'img/brands/icons'));
    expect(images.sort()).toEqual(ids.map((id) => `${id}.svg`).sort());
    expect(file.x.id).toBe('x.com');
    expect(index.entries[0].id).toBe('42');
  });

  it('holds the named rows', () => {
    const rows: [string, string, string[]][] = [
      ['wave', 'Wave', ['wave', 'wave app', 'wave accounting']],
      ['azure', 'Azure', ['microsoftazure', 'azure']],
      ['microsoft', 'Microsoft', ['microsoft']],
      ['amazon', 'Amazon', ['amazon']],
      ['outlook', 'Outlook', ['outlook', 'microsoftoutlook']],
      ['gmail', 'Gmail', ['gmail']],
      ['github', 'GitHub', ['github']],
      ['githubactions', 'GitHub Actions', ['github actions', 'github', 'actions']],
      ['tcs', 'Tata Consultancy Services', ['tata consultancy services', 'tata', 'consultancy', 'services']],
    ];
    for (const [id, name, keywords] of rows) {
      expect(file[id]).toEqual({ id, name, format: 'svg', keywords });
    }
  });

  it('leaves out icons whose licence is not CC0', () => {
    const data = JSON.parse(
      readFileSync(
        join(import.meta.dirname, '../../../node_modules/simple-icons/data/simple-icons.json'),
        'utf8',
      ),
    ) as { slug: string; license?: { type: string } }[];
    const restricted = data.filter((icon) => icon.license && icon.license.type !== 'CC0-1.0');
    expect(restricted.length).toBeGreaterThan(0);
    for (const icon of restricted) {
      expect(file[icon.slug]).toBeUndefined();
    }
  });

  it('caps keywords at six', () => {
    expect(generator.keywordsOf('One Two Three Four Five Six')).toHaveLength(6);
  });
});

describe('matchBrandIcon with the catalogue', () => {
  const rows: [string, string | null, string?][] = [
    ['GitHub', 'github'],
    ['  github  ', 'github'],
    ['me@gmail.com at GitHub', 'gmail', 'GMail'],
    ['work: boss@outlook.com', 'outlook', 'Outlook'],
    ['Microsoft Azure', 'microsoft'],
    ['GitHub work', 'github'],
    ['Amazon Web Services', 'tcs'],
    ['Wave Accounting', 'wave'],
    ['x.com', 'x.com', 'X'],
    ['42', '42'],
    ['zzqq unmatched', null],
  ];

  it.each(rows)('%s', (name, icon, iconName) => {
    expect(findBrand(name, index)?.id ?? null).toBe(icon);
    if (iconName) {
      expect(findBrand(name, index)?.name).toBe(iconName);
    }
  });
});

describe('matching rules', () => {
  const fixture = indexBrandCatalogue({
    alpha: { id: 'alpha', name: 'Alpha', format: 'svg', keywords: ['alpha', 'shared'] },
    betacorp: { id: 'betacorp', name: 'Beta', format: 'svg', keywords: ['Beta', 'shared', 'beta corp'] },
    longword: { id: 'longword', name: 'Long', format: 'svg', keywords: ['longword'] },
    '7': { id: '7', name: 'Seven', format: 'svg', keywords: ['shared'] },
  });

  it.each<[string, string | null, string]>([
    ['shared', '7', 'the all-digit entry is visited first'],
    ['alpha longword', 'longword', 'the longer matching word wins'],
    ['longword alpha', 'longword', 'each entry scores its first matching word'],
    ['beta', null, 'keywords with upper case never match'],
    ['beta corp', 'betacorp', 'a keyword with a space matches the whole name'],
    ['beta corp inc', null, 'and nothing less'],
  ])('%s → %s (%s)', (name, icon) => {
    expect(findBrand(name, fixture)?.id ?? null).toBe(icon);
  });

  it('keeps the previous icon when nothing matches, and takes the match otherwise', () => {
    const record: TokenRecord = {
      ...appConfig.DEFAULT_TOKEN,
      __decrypted: { name: 'unknown', key: '', group: 'default', icon: 'alpha', iconName: 'Alpha' },
    };
    expect(matchBrandIcon(record, fixture)).toBe(false);
    expect(record.__decrypted?.icon).toBe('alpha');
    record.__decrypted!.name = 'Longword';
    expect(matchBrandIcon(record, fixture)).toBe(true);
    expect(record.__decrypted).toMatchObject({ icon: 'longword', iconName: 'Long' });
  });

  it('gives an image path only for catalogue ids', () => {
    expect(brandIconPath(fixture, 'alpha')).toBe('/img/brands/icons/alpha.svg');
    for (const icon of ['../../secrets', 'alpha/../x', '', 42, null]) {
      expect(brandIconPath(fixture, icon)).toBeNull();
    }
  });
});
