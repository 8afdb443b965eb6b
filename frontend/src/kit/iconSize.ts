const ICON_SIZES: Record<string, string> = {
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
