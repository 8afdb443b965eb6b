// A brand file drawn in the page itself. Shown through an <img>, every SVG file made the engine build a document
// of its own (Chromium keeps it until its next full collection, long after the card has gone); drawn inline, a
// brand costs a few elements. Only plain shapes and their presentation attributes are taken over, so that a file
// can neither run script, load anything nor restyle the page.
const SVG_NS = 'http://www.w3.org/2000/svg';

const SHAPES = new Set([
  'g',
  'path',
  'rect',
  'circle',
  'ellipse',
  'line',
  'polyline',
  'polygon',
  'text',
  'tspan',
]);

const ATTRIBUTES = new Set([
  'd',
  'x',
  'y',
  'dx',
  'dy',
  'width',
  'height',
  'rx',
  'ry',
  'cx',
  'cy',
  'r',
  'x1',
  'y1',
  'x2',
  'y2',
  'points',
  'transform',
  'fill',
  'fill-rule',
  'fill-opacity',
  'clip-rule',
  'stroke',
  'stroke-width',
  'stroke-linecap',
  'stroke-linejoin',
  'stroke-opacity',
  'opacity',
  'font-family',
  'font-size',
  'font-weight',
  'text-anchor',
  'dominant-baseline',
]);

const TEXT_HOLDERS = new Set(['text', 'tspan']);

function copyShapes(from: Element, to: Element): void {
  for (const child of from.childNodes) {
    if (child.nodeType === Node.TEXT_NODE) {
      if (TEXT_HOLDERS.has(to.localName)) {
        to.append(child.textContent ?? '');
      }
      continue;
    }
    if (child.nodeType !== Node.ELEMENT_NODE) {
      continue;
    }
    const element = child as Element;
    if (element.namespaceURI !== SVG_NS || !SHAPES.has(element.localName)) {
      continue;
    }
    const copy = document.createElementNS(SVG_NS, element.localName);
    for (const attribute of element.attributes) {
      // A paint or shape that names a url() would fetch or refer to something outside the drawing.
      if (ATTRIBUTES.has(attribute.name) && !/url\s*\(/i.test(attribute.value)) {
        copy.setAttribute(attribute.name, attribute.value);
      }
    }
    copyShapes(element, copy);
    to.append(copy);
  }
}

/** The drawing of an SVG file's text, for a card to show a copy of; null when the text is not a well-formed SVG. */
export function brandDrawing(text: string): SVGSVGElement | null {
  const parsed = new DOMParser().parseFromString(text, 'image/svg+xml');
  const source = parsed.documentElement;
  if (
    !source ||
    source.namespaceURI !== SVG_NS ||
    source.localName !== 'svg' ||
    parsed.getElementsByTagName('parsererror').length > 0
  ) {
    return null;
  }
  const drawing = document.createElementNS(SVG_NS, 'svg');
  const viewBox = source.getAttribute('viewBox');
  if (viewBox !== null) {
    drawing.setAttribute('viewBox', viewBox);
  }
  // The card's brand holder carries the name; the drawing itself is not announced.
  drawing.setAttribute('aria-hidden', 'true');
  copyShapes(source, drawing);
  return drawing;
}
