import { describe, expect, it } from 'vitest';
import {
  cardGeometry,
  fittedFontSize,
  cardSizes,
  cardWindow,
  markGlyphSize,
  matchingPlaces,
  pinnedGlyphSize,
  rowsCount,
  searchKeys,
} from './listGeometry';

const base = {
  rootFontSize: 16,
  fontSize: 16,
  tokenHeight: 7,
  tokenVerticalGap: 1,
  tokenContainerVerticalPadding: 1,
};

describe('row count', () => {
  it.each([
    // 600 px: H = 568, cards of 112 with gaps of 16: 4 take 496, 5 take 624.
    [{ containerHeight: 600 }, 4],
    // Exactly n cards fit (4 × 112 + 3 × 16 = 496 = H): only n − 1 rows.
    [{ containerHeight: 496 + 32 }, 3],
    [{ containerHeight: 497 + 32 }, 4],
    // Lower than one card: still one row.
    [{ containerHeight: 50 }, 1],
    [{ containerHeight: 0 }, 1],
    // The container's own padding is taken off first.
    [{ containerHeight: 600, paddingTop: 40, paddingBottom: 40 }, 3],
    // Larger cards (f = 24: h = 168).
    [{ containerHeight: 600, fontSize: 24 }, 3],
    [{ containerHeight: 600, fontSize: 12 }, 5],
  ])('%o gives %i rows', (input, rows) => {
    expect(rowsCount({ ...base, ...input })).toBe(rows);
  });

  it('refuses sizes it cannot count with', () => {
    expect(() => rowsCount({ ...base, containerHeight: Number.NaN })).toThrow();
  });
});

describe('card glyph sizes', () => {
  it.each([
    [12, 'xs', 'xs'],
    [16, 'xs', 's'],
    [17, 's', 's'],
    [19, 's', 's'],
    [20, 's', 'l'],
    [24, 'l', 'xl'],
    [31, 'xl', 'xl'],
    [32, 'xl', 'xxl'],
    [47, 'xxl', 'xxl'],
    [48, 'xxl', 'xxl'],
    [60, 'xxl', 'xxl'],
  ])('f = %i: pinned badge %s, marks %s', (fontSize, pinned, mark) => {
    expect(pinnedGlyphSize(fontSize)).toBe(pinned);
    expect(markGlyphSize(fontSize)).toBe(mark);
  });

  it('scales the card with the font size', () => {
    expect(cardGeometry(20, 7, 12)).toEqual({
      height: 140,
      width: 240,
      markStrip: 20,
      markText: 15,
      name: 18,
      brand: 24,
      code: 24,
      nextCode: 17,
    });
  });

  it('hands the card geometry to the holder of the cards as its style variables', () => {
    const holder = document.createElement('div');
    cardSizes(20, { tokenHeight: 7, tokenWidth: 12 })(holder);
    const variable = (name: string) => holder.style.getPropertyValue(`--qv-card-${name}`);
    expect(
      ['height', 'width', 'mark-strip', 'mark-text', 'name', 'brand', 'code', 'next-code'].map(variable),
    ).toEqual(['140px', '240px', '20px', '15px', '18px', '24px', '24px', '17px']);
  });

  // The card's two rows share what the copied mark's strip, the 8 px bottom padding and the border leave; the name
  // row must hold two lines of the name (line height 1.1) and the brand image, the code row the code.
  it.each([12, 16, 20, 31, 48])(
    'f = %i: two name lines, the brand image and the code fit their rows',
    (f) => {
      const size = cardGeometry(f, 7, 12);
      const row = (size.height - 2 - size.markStrip - 8) / 2;
      expect(row).toBeGreaterThanOrEqual(2 * 1.1 * size.name);
      expect(row).toBeGreaterThanOrEqual(size.brand);
      expect(row).toBeGreaterThanOrEqual(size.code);
      expect(size.markText).toBeLessThan(size.markStrip);
    },
  );
});

describe('search filter', () => {
  const keys = searchKeys(['GitHub', 'gitlab', 'Mail', 'Café Été', 'ÉCOLE', 'Straße']);

  it.each([
    ['', [0, 1, 2, 3, 4, 5]],
    ['GIT', [0, 1]],
    ['ail', [2]],
    ['none', []],
    // Case is ignored, accents are not: an accented letter matches only itself, in either case.
    ['été', [3]],
    ['ÉTÉ', [3]],
    ['ete', []],
    ['école', [4]],
    ['ecole', []],
    ['STRASSE', []],
    ['straße', [5]],
  ])('"%s" keeps the cards at %o, numbered in the whole list', (text, places) => {
    expect(matchingPlaces(keys, text)).toEqual(places);
  });

  it('a record without a readable name matches only the empty search', () => {
    const withDamaged = searchKeys(['Mail', '']);
    expect(matchingPlaces(withDamaged, '')).toEqual([0, 1]);
    expect(matchingPlaces(withDamaged, 'a')).toEqual([0]);
  });
});

describe('drawn columns', () => {
  // 4 rows, columns 208 px apart, a view 1,000 px wide: about five columns on screen.
  it.each([
    [0, { start: 0, end: 28, before: 0, after: 118 * 208 }],
    [208 * 50 + 10, { start: 48 * 4, end: 57 * 4, before: 48 * 208, after: 68 * 208 }],
    [208 * 124, { start: 122 * 4, end: 500, before: 122 * 208, after: 0 }],
  ])('scrolled to %i px draws %o', (scrollLeft, expected) => {
    expect(cardWindow(500, 4, 208, scrollLeft, 1000)).toEqual(expected);
  });

  it.each([
    ['no width', 208, 0],
    ['no column pitch', 0, 1000],
  ])('draws no card with %s', (_label, pitch, width) => {
    expect(cardWindow(500, 4, pitch, 0, width)).toEqual({ start: 0, end: 0, before: 0, after: 0 });
  });
});

describe('card font size in the window', () => {
  it.each([
    [48, 400, 28],
    [48, 1024, 48],
    [16, 400, 16],
    [30, 424, 30],
    [30, 423, 29],
    [48, 0, 48],
    [12, 100, 3],
  ])('preference %i in a window %i px wide draws at %i', (preferred, windowWidth, drawn) => {
    expect(fittedFontSize(preferred, windowWidth, 12)).toBe(drawn);
  });
});
