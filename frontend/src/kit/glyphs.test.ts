import { cleanup, render } from '@testing-library/svelte';
import { afterEach, describe, expect, it } from 'vitest';
import { GLYPHS } from './glyphs';
import Icon from './Icon.svelte';
import { sizedGlyph } from './glyphText';

describe('glyphs', () => {
  const entries = Object.entries(GLYPHS);

  it('holds the 46 glyphs', () => {
    expect(entries).toHaveLength(46);
  });

  it.each(entries)('%s is a hidden 32 × 32 drawing with no size or colour of its own', (_name, text) => {
    const svg = new DOMParser().parseFromString(text, 'image/svg+xml').documentElement;
    expect(svg.tagName.toLowerCase()).toBe('svg');
    expect(svg.getAttribute('aria-hidden')).toBe('true');
    expect(svg.getAttribute('viewBox')).toBe('0 0 32 32');
    for (const attribute of ['width', 'height', 'fill', 'style', 'class']) {
      expect(svg.hasAttribute(attribute)).toBe(false);
    }
    expect(text).not.toMatch(/fill="#|stroke="#/);
    expect(svg.querySelectorAll('path, circle, rect, polygon').length).toBeGreaterThan(0);
  });

  it('classes a glyph without touching its drawing or setting a style attribute', () => {
    const sized = sizedGlyph(GLYPHS.glyphAdd, 'qv-fill-current qv-max-w-none');
    expect(sized).toMatch(/^<svg[^>]* class="qv-glyph qv-fill-current qv-max-w-none">/);
    expect(sized).not.toContain('style=');
    expect(sized.replace(/ class="[^"]*"/, '')).toBe(GLYPHS.glyphAdd);
  });
});

describe('glyphs drawn right to left', () => {
  afterEach(() => cleanup());

  it.each([
    ['glyphArrowLeft', true],
    ['glyphArrowRight', true],
    ['glyphArrowLeftCircle', true],
    ['glyphArrowRightCircle', true],
    ['glyphAdd', false],
    ['glyphUndo', false],
  ])('%s mirrored: %s', (name, mirrored) => {
    const { container } = render(Icon, { icon: GLYPHS[name] });
    const svg = container.querySelector('svg')!;
    expect(svg.classList.contains('rtl:-qv-scale-x-100')).toBe(mirrored);
  });
});
