import { describe, expect, it } from 'vitest';
import { brandDrawing } from './brandDrawing';

const svg = (inner: string, attributes = 'viewBox="0 0 24 24"') =>
  `<svg role="img" ${attributes} xmlns="http://www.w3.org/2000/svg">${inner}</svg>`;

describe('brand drawing', () => {
  it('keeps the shapes and the view box, and leaves the title and role out', () => {
    const drawing = brandDrawing(svg('<title>GitHub</title><path d="M12 .297c-6.63 0-12 5.373-12 12z"/>'));
    expect(drawing?.outerHTML).toBe(
      '<svg viewBox="0 0 24 24" aria-hidden="true"><path d="M12 .297c-6.63 0-12 5.373-12 12z"></path></svg>',
    );
  });

  it('keeps a lettered mark: its frame, its text and their presentation', () => {
    const drawing = brandDrawing(
      svg(
        '<rect x="1" y="1" width="22" height="22" rx="5" fill="none" stroke="currentColor" stroke-width="2"/>' +
          '<text x="12" y="12" dy="0.35em" text-anchor="middle" font-weight="700" font-size="13">A</text>',
      ),
    );
    expect(drawing?.querySelector('rect')?.getAttribute('stroke-width')).toBe('2');
    const text = drawing?.querySelector('text');
    expect(text?.textContent).toBe('A');
    expect(text?.getAttribute('text-anchor')).toBe('middle');
    expect(text?.getAttribute('dy')).toBe('0.35em');
  });

  it.each([
    ['a script', '<script>window.ran = 1</script><path d="M0 0"/>'],
    ['a style sheet', '<style>* { display: none }</style><path d="M0 0"/>'],
    [
      'foreign markup',
      '<foreignObject><div xmlns="http://www.w3.org/1999/xhtml">x</div></foreignObject><path d="M0 0"/>',
    ],
    ['a link', '<a href="https://example.com/"><path d="M0 0"/></a><path d="M0 0"/>'],
    ['an image', '<image href="https://example.com/x.png"/><path d="M0 0"/>'],
    ['a handler', '<path d="M0 0" onclick="window.ran = 1"/>'],
    ['a paint from elsewhere', '<path d="M0 0" fill="url(https://example.com/x.svg#p)"/>'],
    ['a paint from elsewhere in capitals', '<path d="M0 0" stroke="URL (https://example.com/x.svg#p)"/>'],
    ['a class and a style', '<path d="M0 0" class="qv-hidden" style="display: none"/>'],
  ])('takes over nothing of %s but the plain path', (_label, inner) => {
    expect(brandDrawing(svg(inner))?.innerHTML).toBe('<path d="M0 0"></path>');
  });

  it.each([
    ['text that is not XML', '<svg><path'],
    ['another kind of document', '<html xmlns="http://www.w3.org/1999/xhtml"><body/></html>'],
    ['an svg element outside the SVG namespace', '<svg viewBox="0 0 24 24"><path d="M0 0"/></svg>'],
    ['an empty file', ''],
  ])('is no drawing for %s', (_label, text) => {
    expect(brandDrawing(text)).toBeNull();
  });
});
