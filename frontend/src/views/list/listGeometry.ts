// Sizes of the token grid and its cards, all derived from the card font size f (preference `tokenBaseFontSize`).

export interface RowsInput {
  /** The grid container's height and its own top and bottom padding, in px. */
  containerHeight: number;
  paddingTop?: number;
  paddingBottom?: number;
  rootFontSize: number;
  fontSize: number;
  tokenHeight: number;
  tokenVerticalGap: number;
  tokenContainerVerticalPadding: number;
}

/** The most card rows that fit strictly inside the available height; at least one. */
export function rowsCount(input: RowsInput): number {
  const r = input.rootFontSize;
  const gap = input.tokenVerticalGap * r;
  const available =
    input.containerHeight -
    (input.paddingTop ?? 0) -
    (input.paddingBottom ?? 0) -
    gap -
    input.tokenContainerVerticalPadding * r;
  const cardHeight = input.tokenHeight * input.fontSize;
  if (!(cardHeight + gap > 0) || !Number.isFinite(available)) {
    throw new Error('invalid card or container size');
  }
  // n × h + (n − 1) × g < H  ⇔  n < (H + g) / (h + g)
  const rows = Math.ceil((available + gap) / (cardHeight + gap)) - 1;
  return Math.max(1, rows);
}

type GlyphTable = readonly (readonly [number, string])[];

const PINNED_BADGE_SIZES: GlyphTable = [
  [16, 'xs'],
  [20, 's'],
  [24, 'l'],
  [32, 'xl'],
  [48, 'xxl'],
];

const CARD_MARK_SIZES: GlyphTable = [
  [12, 'xs'],
  [19, 's'],
  [23, 'l'],
  [31, 'xl'],
  [47, 'xxl'],
];

function sizeFrom(table: GlyphTable, fontSize: number): string {
  return table.find(([key]) => key >= fontSize)?.[1] ?? 'xxl';
}

/** The pinned badge's glyph size. */
export const pinnedGlyphSize = (fontSize: number): string => sizeFrom(PINNED_BADGE_SIZES, fontSize);

/** The deleted mark's, next-code arrow's, edit button's and restore mark's glyph size. */
export const markGlyphSize = (fontSize: number): string => sizeFrom(CARD_MARK_SIZES, fontSize);

/** Room the views keep beside a card at the window's edges (page and panel padding), in px. */
export const CARD_SIDE_ROOM = 64;

/**
 * The font size a card is drawn at: the preferred one, or the largest whole size whose card still fits a window
 * this wide, so that a large preference in a narrow window scales the card down instead of cutting it. A window
 * not measured yet (width 0) keeps the preference.
 */
export function fittedFontSize(preferred: number, windowWidth: number, tokenWidth: number): number {
  if (!(windowWidth > 0) || !(tokenWidth > 0)) {
    return preferred;
  }
  return Math.max(1, Math.min(preferred, Math.floor((windowWidth - CARD_SIDE_ROOM) / tokenWidth)));
}

/** The card font size of the preference `tokenBaseFontSize` (the default when unset) in a window this wide. */
export function cardFontSize(
  preferred: unknown,
  windowWidth: number,
  config: { tokenBaseFontSize: number; tokenWidth: number },
): number {
  return fittedFontSize(Number(preferred) || config.tokenBaseFontSize, windowWidth, config.tokenWidth);
}

export interface CardGeometry {
  height: number;
  width: number;
  /** The strip along the top edge that the copied mark sits in, kept free of the name. */
  markStrip: number;
  markText: number;
  name: number;
  brand: number;
  code: number;
  nextCode: number;
}

export function cardGeometry(fontSize: number, tokenHeight: number, tokenWidth: number): CardGeometry {
  return {
    height: tokenHeight * fontSize,
    width: tokenWidth * fontSize,
    markStrip: fontSize,
    markText: 0.75 * fontSize,
    name: 0.9 * fontSize,
    brand: 1.2 * fontSize,
    code: 1.2 * fontSize,
    nextCode: 0.85 * fontSize,
  };
}

const CARD_PROPERTIES: Record<keyof CardGeometry, string> = {
  height: '--qv-card-height',
  width: '--qv-card-width',
  markStrip: '--qv-card-mark-strip',
  markText: '--qv-card-mark-text',
  name: '--qv-card-name',
  brand: '--qv-card-brand',
  code: '--qv-card-code',
  nextCode: '--qv-card-next-code',
};

/**
 * An attachment for the element that holds cards: the geometry of this font size as its style variables (px),
 * which the cards' style rules read. One set on the holder instead of a style of their own on each card's parts:
 * parts with a style of their own cannot share their computed style, and a screenful of them took several times
 * longer to style.
 */
export function cardSizes(fontSize: number, card: { tokenHeight: number; tokenWidth: number }) {
  const geometry = cardGeometry(fontSize, card.tokenHeight, card.tokenWidth);
  return (element: HTMLElement): void => {
    for (const [member, property] of Object.entries(CARD_PROPERTIES) as [keyof CardGeometry, string][]) {
      element.style.setProperty(property, `${geometry[member]}px`);
    }
  };
}

/** What a search is matched against, card by card: the lower-cased name. Made once per list, not per keystroke. */
export function searchKeys(names: readonly string[]): string[] {
  return names.map((name) => name.toLowerCase());
}

/** The places in the whole list of the cards whose search key contains the lower-cased search text; all for none. */
export function matchingPlaces(keys: readonly string[], searchText: string): number[] {
  const needle = searchText.toLowerCase();
  const places: number[] = [];
  for (let place = 0; place < keys.length; place += 1) {
    if (!needle || keys[place].includes(needle)) {
      places.push(place);
    }
  }
  return places;
}

/** The distance from one column of cards to the next, in px. */
export function columnPitch(
  fontSize: number,
  rootFontSize: number,
  card: { tokenWidth: number; tokenVerticalGap: number },
): number {
  return card.tokenWidth * fontSize + card.tokenVerticalGap * rootFontSize;
}

export interface CardWindow {
  /** The cards drawn: positions start (inclusive) to end (exclusive) in the filtered list. */
  start: number;
  end: number;
  /** Room kept for the columns left out before and after, in px. */
  before: number;
  after: number;
}

/**
 * The columns that are on screen, with a margin of `buffer` columns on each side. Thousands of cards would take
 * far longer than a frame to draw at every refresh or keystroke; the columns out of sight keep their room so the
 * scroll range stays that of the whole grid. Without a width none is drawn.
 */
export function cardWindow(
  count: number,
  rows: number,
  columnPitch: number,
  scrollLeft: number,
  viewWidth: number,
  buffer = 2,
): CardWindow {
  const columns = Math.ceil(count / Math.max(1, rows));
  if (!(columnPitch > 0) || !(viewWidth > 0)) {
    return { start: 0, end: 0, before: 0, after: 0 };
  }
  const clamp = (column: number) => Math.min(columns, Math.max(0, column));
  const first = clamp(Math.floor(scrollLeft / columnPitch) - buffer);
  const last = clamp(Math.ceil((scrollLeft + viewWidth) / columnPitch) + buffer);
  return {
    start: first * rows,
    end: Math.min(count, last * rows),
    before: first * columnPitch,
    after: (columns - last) * columnPitch,
  };
}
