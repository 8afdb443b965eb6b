import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { cleanup, render } from '@testing-library/svelte';
import { afterEach, describe, expect, it } from 'vitest';
import { GLYPHS } from './glyphs';
import Icon from './Icon.svelte';
import { ICON_SIZES, iconSizeClass } from './iconSize';

afterEach(() => cleanup());

describe('icon sizes', () => {
  it('has a holder rule of the same length for every named size', () => {
    const source = readFileSync(join(import.meta.dirname, 'Icon.svelte'), 'utf8');
    const rules = Object.fromEntries(
      [...source.matchAll(/:global\(\.qv-glyph-size-(\w+)\)\s*\{\s*--qv-glyph-size:\s*([^;]+);/g)].map(
        ([, name, length]) => [name, length],
      ),
    );
    expect(rules).toEqual(ICON_SIZES);
  });

  it.each([
    ['l', 'qv-glyph-size-l', ''],
    ['xxxl', 'qv-glyph-size-xxxl', ''],
    ['3rem', null, '3rem'],
    ['m', null, 'm'],
  ])('an icon of size %s: holder class %s, style length "%s"', (size, sizeClass, styleLength) => {
    expect(iconSizeClass(size)).toBe(sizeClass);
    const { container } = render(Icon, { icon: GLYPHS.glyphAdd, size });
    const holder = container.querySelector('svg.qv-glyph')!.parentElement!;
    expect(holder.classList.contains(sizeClass ?? 'qv-glyph-size-none')).toBe(sizeClass !== null);
    expect(holder.style.getPropertyValue('--qv-glyph-size')).toBe(styleLength);
    if (sizeClass) {
      // No style of its own: such holders can share their computed style.
      expect(holder.hasAttribute('style')).toBe(false);
    }
  });
});

describe('icon sizes given by the components', () => {
  const sourceRoot = join(import.meta.dirname, '..');
  const components = readdirSync(sourceRoot, { recursive: true, encoding: 'utf8' }).filter((file) =>
    file.endsWith('.svelte'),
  );
  const literalSizes = components.flatMap((file) =>
    [...readFileSync(join(sourceRoot, file), 'utf8').matchAll(/<Icon\b[^>]*?\ssize="([^"]*)"/gs)].map(
      ([, size]) => [file, size] as const,
    ),
  );

  it('finds the sizes written in the components', () => {
    expect(literalSizes.length).toBeGreaterThan(0);
  });

  // A size that is neither a name nor a length draws the glyph at 0 × 0.
  it.each(literalSizes)('%s: size "%s" is a named size or a length', (_file, size) => {
    expect(size in ICON_SIZES || /^\d+(\.\d+)?(rem|em|px)$/.test(size)).toBe(true);
  });
});
