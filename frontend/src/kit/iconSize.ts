// The named sizes of `Icon`. A glyph of a named size takes its length from its holder's class (the rules are in
// Icon.svelte), not from a style property of its own: elements with a style of their own cannot share their
// computed style, and a screenful of cards draws dozens of glyphs.
export const ICON_SIZES: Record<string, string> = {
  xs: '0.75rem',
  s: '1rem',
  l: '1.25rem',
  xl: '1.5rem',
  xxl: '2rem',
  xxxl: '4rem',
};

/** A size name of `Icon`, or any length, as a CSS length. */
export function iconSize(size: string): string {
  return ICON_SIZES[size] ?? size;
}

/** The holder class of a named size, or null for any other length (set as the holder's style property). */
export function iconSizeClass(size: string): string | null {
  return size in ICON_SIZES ? `qv-glyph-size-${size}` : null;
}
