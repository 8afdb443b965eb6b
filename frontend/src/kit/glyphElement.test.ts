import { cleanup, render } from '@testing-library/svelte';
import { afterEach, expect, it, vi } from 'vitest';
import { GLYPHS } from './glyphs';
import Icon from './Icon.svelte';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

/** Counts the glyph texts handed to the HTML parser from now on. */
function countGlyphParses() {
  const setter = Object.getOwnPropertyDescriptor(Element.prototype, 'innerHTML')!.set!;
  const parses: string[] = [];
  vi.spyOn(HTMLTemplateElement.prototype, 'innerHTML', 'set').mockImplementation(function (
    this: HTMLTemplateElement,
    html: string,
  ) {
    if (html.includes('<svg')) {
      parses.push(html);
    }
    setter.call(this, html);
  });
  return parses;
}

it('parses a glyph once however many icons draw it, each icon holding its own copy', () => {
  const parses = countGlyphParses();
  const holders = Array.from({ length: 40 }, () =>
    render(Icon, { icon: GLYPHS.glyphMoreVertical, size: 'm', classes: 'qv-test-many' }),
  );
  const drawn = holders.map(({ container }) => container.querySelector('svg.qv-glyph.qv-test-many'));
  expect(drawn.every((svg) => svg?.getAttribute('viewBox') === '0 0 32 32')).toBe(true);
  expect(new Set(drawn).size).toBe(40);
  expect(parses).toHaveLength(1);
  // Another class list is another text.
  render(Icon, { icon: GLYPHS.glyphMoreVertical, size: 'm', classes: 'qv-test-other' });
  expect(parses).toHaveLength(2);
});

it('draws the new glyph when an icon is given another one', async () => {
  const { container, rerender } = render(Icon, { icon: GLYPHS.glyphAdd });
  const before = container.querySelector('svg')?.innerHTML;
  await rerender({ icon: GLYPHS.glyphClose });
  const svgs = container.querySelectorAll('svg');
  expect(svgs).toHaveLength(1);
  expect(svgs[0].innerHTML).not.toBe(before);
  expect(svgs[0].getAttribute('class')).toContain('qv-glyph');
});
