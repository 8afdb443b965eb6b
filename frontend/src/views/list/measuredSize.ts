// The token list's last measured size. The list is mounted again on every return from another screen (add, edit,
// settings), and waiting for the layout to report its size costs a whole extra layout pass each time: while the
// window keeps its size, the list starts from the size it had and the layout's report only confirms it (or, when
// the bars above or below changed, corrects it and the grid is built again).

export interface ListSize {
  windowWidth: number;
  windowHeight: number;
  height: number;
  width: number;
  paddingTop: number;
  paddingBottom: number;
}

let last: ListSize | null = null;

/** The size measured last, when it was measured in a window of this size. */
export function rememberedListSize(windowWidth: number, windowHeight: number): ListSize | null {
  return last && last.windowWidth === windowWidth && last.windowHeight === windowHeight ? { ...last } : null;
}

export function rememberListSize(size: ListSize): void {
  last = { ...size };
}

/** Forgets the size (tests). */
export function forgetListSize(): void {
  last = null;
}
