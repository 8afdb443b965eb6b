import { describe, expect, it } from 'vitest';
import { appConfig } from '../config/appConfig';

type Table = Record<string, Record<string, string>>;

// Raw text, so that a byte-order mark or malformed JSON is reported instead of hidden by the loader.
const rawTables = import.meta.glob<string>('../../public/locales/*/main.json', {
  query: '?raw',
  import: 'default',
  eager: true,
});

function codeOf(path: string): string {
  return path.split('/').at(-2) ?? path;
}

const sources = new Map(Object.entries(rawTables).map(([path, text]) => [codeOf(path), text]));

function parseTable(text: string): Table {
  return JSON.parse(text) as Table;
}

function placeholders(text: string): string[] {
  return [...text.matchAll(/%(\d+)/g)].map((match) => `%${match[1]}`).sort();
}

function tags(text: string): string[] {
  return [...text.matchAll(/<(\/?)([a-zA-Z][a-zA-Z0-9]*)/g)]
    .map((match) => `${match[1]}${match[2].toLowerCase()}`)
    .sort();
}

function sameList(a: string[], b: string[]): boolean {
  return a.length === b.length && a.every((item, i) => item === b[i]);
}

/** Every way in which a table departs from the reference, one line per family or key. */
function tableProblems(reference: Table, table: Table): string[] {
  const problems: string[] = [];
  for (const family of Object.keys(table)) {
    if (!(family in reference)) {
      problems.push(`unknown family ${family}`);
    }
  }
  for (const [family, texts] of Object.entries(reference)) {
    const translated = table[family];
    if (typeof translated !== 'object' || translated === null) {
      problems.push(`missing family ${family}`);
      continue;
    }
    for (const key of Object.keys(translated)) {
      if (!(key in texts)) {
        problems.push(`unknown key ${family}.${key}`);
      }
    }
    for (const [key, english] of Object.entries(texts)) {
      const name = `${family}.${key}`;
      const text = translated[key];
      if (typeof text !== 'string' || text.trim() === '') {
        problems.push(`missing or empty ${name}`);
        continue;
      }
      const expectedArgs = placeholders(english);
      const args = placeholders(text);
      if (!sameList(args, expectedArgs)) {
        problems.push(`${name}: placeholders [${args.join(' ')}], English has [${expectedArgs.join(' ')}]`);
      }
      const expectedTags = tags(english);
      const found = tags(text);
      if (!sameList(found, expectedTags)) {
        problems.push(`${name}: tags [${found.join(' ')}], English has [${expectedTags.join(' ')}]`);
      }
    }
  }
  return problems;
}

describe('table checker', () => {
  const reference: Table = {
    io: { exportSuccess: 'Exported %1 secret keys', importError: 'Error occurred while importing' },
    list: { pinned: 'Code <span class="x">%1</span> added to favorites' },
  };

  it('accepts a faithful translation with reordered placeholders and tags', () => {
    const table: Table = {
      io: { exportSuccess: '%1 clés exportées', importError: "Erreur lors de l'import" },
      list: { pinned: 'Le code <span class="y">%1</span> a été ajouté aux favoris' },
    };
    expect(tableProblems(reference, table)).toEqual([]);
  });

  it.each([
    [
      'a missing key',
      { io: { exportSuccess: '%1' }, list: reference.list },
      'missing or empty io.importError',
    ],
    ['an extra key', { ...reference, list: { ...reference.list, extra: 'x' } }, 'unknown key list.extra'],
    ['a missing family', { io: reference.io }, 'missing family list'],
    ['an unknown family', { ...reference, more: {} }, 'unknown family more'],
    [
      'an empty text',
      { ...reference, io: { ...reference.io, importError: ' ' } },
      'missing or empty io.importError',
    ],
    [
      'a lost placeholder',
      { ...reference, io: { ...reference.io, exportSuccess: 'Exported keys' } },
      'io.exportSuccess: placeholders [], English has [%1]',
    ],
    [
      'a renumbered placeholder',
      { ...reference, io: { ...reference.io, exportSuccess: 'Exported %2 keys' } },
      'io.exportSuccess: placeholders [%2], English has [%1]',
    ],
    [
      'a changed tag',
      { ...reference, list: { pinned: 'Code <b>%1</b> added' } },
      'list.pinned: tags [/b b], English has [/span span]',
    ],
  ])('reports %s', (_case, table, problem) => {
    expect(tableProblems(reference, table as Table)).toContain(problem);
  });
});

describe('language tables', () => {
  const englishText = sources.get('en');

  it('exist for exactly the offered languages', () => {
    expect([...sources.keys()].sort()).toEqual([...appConfig.languages].sort());
  });

  it('are UTF-8 JSON without a byte-order mark, each family an object of texts', () => {
    const problems: string[] = [];
    for (const [code, text] of sources) {
      if (text.startsWith('\uFEFF')) {
        problems.push(`${code}: byte-order mark`);
      }
      try {
        const table = parseTable(text.replace(/^\uFEFF/, ''));
        for (const [family, texts] of Object.entries(table)) {
          const values = typeof texts === 'object' && texts !== null ? Object.values(texts) : [null];
          if (!values.every((value) => typeof value === 'string')) {
            problems.push(`${code}: family ${family} holds a value that is not a text`);
          }
        }
      } catch (error) {
        problems.push(`${code}: ${String(error)}`);
      }
    }
    expect(problems, problems.join('\n')).toEqual([]);
  });

  it('have English as a complete reference', () => {
    expect(englishText).toBeDefined();
    const english = parseTable(englishText ?? '{}');
    expect(english.app?.name).toBe('ZEMO');
    const empty = Object.entries(english).flatMap(([family, texts]) =>
      Object.entries(texts)
        .filter(([, text]) => text.trim() === '')
        .map(([key]) => `${family}.${key}`),
    );
    expect(empty, empty.join('\n')).toEqual([]);
  });

  // The families every view draws its texts from, each at least this large; a view asking for a key that no table
  // holds would show the key itself.
  const FAMILY_SIZES: Record<string, number> = {
    app: 1,
    base: 24,
    ui: 5,
    duration: 5,
    colors: 6,
    sync: 42,
    pages: 21,
    pageTitles: 5,
    nav: 4,
    systemConf: 48,
    updates: 20,
    list: 19,
    add: 26,
    edit: 5,
    qrCode: 7,
    passwordPrompt: 22,
    onboarding: 7,
    biometrics: 7,
    io: 48,
    search: 4,
    password: 30,
    confirmer: 7,
    error: 1,
  };

  it('have English families of the reference sizes', () => {
    const english = parseTable(englishText ?? '{}');
    const short = Object.entries(FAMILY_SIZES)
      .filter(([family, size]) => Object.keys(english[family] ?? {}).length < size)
      .map(([family, size]) => `${family}: ${Object.keys(english[family] ?? {}).length} of ${size}`);
    expect(short, short.join('\n')).toEqual([]);
  });

  const others = appConfig.languages.filter((code) => code !== 'en');
  it.each(others)('%s holds exactly the English families, keys, placeholders and tags', (code) => {
    const text = sources.get(code);
    expect(text, `no table for ${code}`).toBeDefined();
    const english = parseTable(englishText ?? '{}');
    const problems = tableProblems(english, parseTable(text ?? '{}')).map((line) => `${code}: ${line}`);
    expect(problems, problems.join('\n')).toEqual([]);
  });
});
