// Turns a drawing's SVG text into a glyph: hidden from assistive technology, no size or colour of its own.

const SVG_OPEN = /^<svg\b([^>]*)>/;

/** Inner-path helpers of the source drawings are invisible shapes; they are dropped. */
const INNER_PATH = /<path\b[^>]*data-icon-path="inner-path"[^>]*\/>/g;

export function glyph(source: string): string {
  const text = source.trim().replace(INNER_PATH, '');
  const match = SVG_OPEN.exec(text);
  if (!match) {
    throw new Error('glyph: not an SVG text');
  }
  const attributes = match[1]
    .replace(/\s(width|height|fill|aria-hidden|style|class)="[^"]*"/g, '')
    .replace(/\sviewBox="[^"]*"/, '');
  return `<svg${attributes} viewBox="0 0 32 32" aria-hidden="true">` + text.slice(match[0].length);
}

/** The paths of one drawing, without its svg element. */
function innerOf(source: string): string {
  return glyph(source)
    .replace(SVG_OPEN, '')
    .replace(/<\/svg>\s*$/, '');
}

/** Cloud outline with two circling arrows inside its body. */
export function composeCloudSync(cloud: string, arrows: string): string {
  return (
    '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32" aria-hidden="true">' +
    innerOf(cloud) +
    '<g transform="translate(10.4 12.4) scale(0.35)">' +
    innerOf(arrows) +
    '</g></svg>'
  );
}

/** The class that sizes a glyph from the `--qv-glyph-size` property of its holder. */
export const GLYPH_CLASS = 'qv-glyph';

/**
 * Glyph text with its class list set, ready to be inserted. CSS lengths such as "1.25rem" are not valid SVG
 * width/height attributes (WebKit refuses them) and the page's content-security policy refuses style attributes,
 * so the holder sets the size as a style property (see Icon.svelte).
 */
export function sizedGlyph(text: string, classes: string): string {
  const extra = ` class="${`${GLYPH_CLASS} ${classes.trim()}`.trim()}"`;
  return text.replace(SVG_OPEN, (_all, attributes: string) => `<svg${attributes}${extra}>`);
}

// Parsed glyphs by their text. A screen draws the same few glyphs many times (a screenful of cards each has its
// menu glyph): each text is parsed once and later drawings clone the parsed element, which costs far less.
// Bounded, as class lists are open-ended; the glyph texts themselves are a fixed set.
const PARSED_LIMIT = 200;
const parsed = new Map<string, Element>();

/** A new element for a glyph text, parsed once per text. */
export function glyphElement(text: string): Element {
  let element = parsed.get(text);
  if (!element) {
    const template = document.createElement('template');
    template.innerHTML = text;
    const first = template.content.firstElementChild;
    if (!first) {
      throw new Error('glyph: not an SVG text');
    }
    element = first;
    if (parsed.size >= PARSED_LIMIT) {
      parsed.delete(parsed.keys().next().value as string);
    }
    parsed.set(text, element);
  }
  return element.cloneNode(true) as Element;
}

/** Draws a glyph text as the only content of its holder (an attachment: drawn again when the text changes). */
export function showGlyph(text: string): (holder: Element) => void {
  return (holder) => {
    holder.replaceChildren(glyphElement(text));
  };
}
