// Builds the brand catalogue (img/brands/icons.json and one SVG per entry) from the pinned `simple-icons`
// package plus our own supplement. Written as plain JavaScript: the build loads generators without a compiler.
import { copyFileSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

// Brands are removed between releases of the package: matching relies on this exact set.
export const SIMPLE_ICONS_VERSION = '16.37.0';
const MAX_KEYWORDS = 6;

const frontendDir = join(import.meta.dirname, '..', '..');
const defaultSources = {
  packageDir: join(frontendDir, 'node_modules', 'simple-icons'),
  supplementDir: join(frontendDir, 'brands-supplement'),
};

const readJson = (path) => JSON.parse(readFileSync(path, 'utf8'));

// Only icons under CC0 may ship: the package's own licence, unless an icon names another.
const isCc0 = (icon) => icon.license === undefined || icon.license.type === 'CC0-1.0';

/** The brand's title in lower case, then each of its words, at most six texts. */
export function keywordsOf(title) {
  const whole = title.trim().toLowerCase();
  const words = whole.split(' ').filter((word) => word.length > 0);
  const keywords = words.length > 1 ? [whole, ...words] : [whole];
  return [...new Set(keywords)].slice(0, MAX_KEYWORDS);
}

const byCodePoint = (a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

/**
 * Returns the ordered entries as [key, entry, svgPath]: the leading entries, the rest sorted by id in code-point
 * order, then the trailing ones.
 */
export function buildCatalogue(sources = defaultSources) {
  const { packageDir, supplementDir } = sources;
  const version = readJson(join(packageDir, 'package.json')).version;
  if (version !== SIMPLE_ICONS_VERSION) {
    throw new Error(`brands: simple-icons ${version} found, ${SIMPLE_ICONS_VERSION} expected`);
  }
  const supplement = readJson(join(supplementDir, 'entries.json'));
  const overrides = supplement.idOverrides ?? {};
  const all = new Map();
  for (const icon of readJson(join(packageDir, 'data', 'simple-icons.json'))) {
    if (!isCc0(icon)) {
      continue;
    }
    const id = overrides[icon.slug] ?? icon.slug;
    all.set(icon.slug, {
      entry: { id, name: icon.title, format: 'svg', keywords: keywordsOf(icon.title) },
      svg: join(packageDir, 'icons', `${icon.slug}.svg`),
    });
  }
  for (const own of supplement.entries) {
    if (all.has(own.id)) {
      throw new Error(`brands: supplement entry ${own.id} is already in the package`);
    }
    all.set(own.id, {
      entry: { id: own.id, name: own.name, format: 'svg', keywords: own.keywords },
      svg: join(supplementDir, 'icons', `${own.id}.svg`),
    });
  }
  const take = (key) => {
    const item = all.get(key);
    if (!item) {
      throw new Error(`brands: required entry ${key} is missing`);
    }
    all.delete(key);
    return [key, item.entry, item.svg];
  };
  const leading = supplement.leading.map(take);
  const trailing = supplement.trailing.map(take);
  const body = [...all.keys()].map(take).sort(([, a], [, b]) => byCodePoint(a, b));
  const ordered = [...leading, ...body, ...trailing];
  for (const [key, entry, svg] of ordered) {
    if (entry.keywords.length < 1 || entry.keywords.length > MAX_KEYWORDS) {
      throw new Error(`brands: entry ${key} needs 1 to ${MAX_KEYWORDS} keywords`);
    }
    if (!existsSync(svg)) {
      throw new Error(`brands: no image for ${key}`);
    }
  }
  return ordered;
}

/** Writes img/brands/icons.json and img/brands/icons/<id>.svg under outDir. */
export function generate(outDir, sources = defaultSources) {
  const ordered = buildCatalogue(sources);
  const brandsDir = join(outDir, 'img', 'brands');
  const iconsDir = join(brandsDir, 'icons');
  rmSync(brandsDir, { recursive: true, force: true });
  mkdirSync(iconsDir, { recursive: true });
  const members = [];
  for (const [key, entry, svg] of ordered) {
    members.push(`${JSON.stringify(key)}:${JSON.stringify(entry)}`);
    copyFileSync(svg, join(iconsDir, `${entry.id}.svg`));
  }
  // Written by hand: stringifying an object would move the all-digit key "42" to the front.
  writeFileSync(join(brandsDir, 'icons.json'), `{${members.join(',')}}`);
  return ordered.length;
}
