// How the token grid's scroll box answers the wheel and the focus. The grid scrolls sideways; right to left its
// start is at the right, and scrolling on means a falling scrollLeft.

/** Wheel turns this close together are one movement. */
const WHEEL_GLIDE_MS = 400;

const onwardOf = (grid: HTMLElement) => (getComputedStyle(grid).direction === 'rtl' ? -1 : 1);

/**
 * An action: vertical wheel turns scroll the grid sideways by `multiplier` × the turn, smoothly; the page itself
 * never scrolls. Turns that come while the grid is still gliding add to where it is headed: taken from where it
 * stands, a quick turn of several notches would lose most of them. Mostly sideways deltas (a touchpad, a tilted
 * wheel) are left to the platform.
 */
export function sidewaysWheel(grid: HTMLElement, multiplier: number) {
  let headedTo: number | null = null;
  let lastTurn = 0;
  const onWheel = (event: WheelEvent) => {
    if (event.deltaY === 0 || Math.abs(event.deltaX) > Math.abs(event.deltaY)) {
      return;
    }
    event.preventDefault();
    const onward = onwardOf(grid);
    const range = grid.scrollWidth - grid.clientWidth;
    const gliding = headedTo !== null && event.timeStamp - lastTurn < WHEEL_GLIDE_MS;
    const to = (gliding ? (headedTo as number) : grid.scrollLeft) + onward * multiplier * event.deltaY;
    headedTo = onward > 0 ? Math.min(range, Math.max(0, to)) : Math.max(-range, Math.min(0, to));
    lastTurn = event.timeStamp;
    grid.scrollTo({ left: headedTo, behavior: 'smooth' });
  };
  // Any other scrolling (the scroll bar, the keys) leaves the wheel's target behind.
  const forget = () => (headedTo = null);
  grid.addEventListener('wheel', onWheel, { passive: false });
  grid.addEventListener('pointerdown', forget);
  grid.addEventListener('keydown', forget);
  return {
    update: (next: number) => (multiplier = next),
    destroy: () => {
      grid.removeEventListener('wheel', onWheel);
      grid.removeEventListener('pointerdown', forget);
      grid.removeEventListener('keydown', forget);
    },
  };
}

/**
 * Scrolls the card that holds `target` wholly into view at once, `margin` px clear of the edges (a card wider than
 * the screen shows its start); answers whether the grid moved. At once, not smoothly: the cards beyond the drawn
 * ones only exist once the grid has moved there, and the next Tab must find them.
 */
export function revealFocusedCard(grid: HTMLElement, target: Element, margin: number): boolean {
  const frame = target.closest('[data-testid="token-grid"] > div > *');
  if (!frame) {
    return false;
  }
  const card = frame.getBoundingClientRect();
  const view = grid.getBoundingClientRect();
  const leftShort = view.left + margin - card.left;
  const rightShort = card.right - (view.right - margin);
  let shift = 0;
  if (card.width > view.width - 2 * margin) {
    shift = onwardOf(grid) < 0 ? rightShort : -leftShort;
  } else if (leftShort > 0) {
    shift = -leftShort;
  } else if (rightShort > 0) {
    shift = rightShort;
  }
  if (shift === 0) {
    return false;
  }
  grid.scrollBy({ left: shift, behavior: 'instant' });
  return true;
}
