/** x rounded to `decimals` places, halves upward. */
export function roundTo(x: number, decimals = 0): number {
  const factor = 10 ** decimals;
  return Math.round(x * factor) / factor;
}

/** A function that cancels its pending call and runs `fn` with the latest arguments after `milliseconds`. */
export function debounce<A extends unknown[]>(
  fn: (...args: A) => void,
  milliseconds: number,
): (...args: A) => void {
  let pending: ReturnType<typeof setTimeout> | undefined;
  return (...args: A) => {
    if (pending !== undefined) {
      clearTimeout(pending);
    }
    pending = setTimeout(() => {
      pending = undefined;
      fn(...args);
    }, milliseconds);
  };
}

/** An element id made from any text. */
export function safeId(text: string): string {
  return 's' + String(text).replace(/[^A-Za-z0-9\-_:.]/g, '');
}

const FOCUSABLE = [
  'button:not([disabled])',
  'a[href]',
  'area[href]',
  'input:not([disabled])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  'iframe',
  'object',
  'embed',
  '[tabindex]',
  '[contenteditable]:not([contenteditable="false"])',
].join(',');

/** The elements under `root` that can take keyboard focus, in document order. */
export function focusableElements(root: ParentNode): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (element) => element.getAttribute('tabindex') !== '-1',
  );
}

/** The first and last focusable elements under `root`, or undefined when there are none. */
export function focusBounds(root: ParentNode): { first: HTMLElement; last: HTMLElement } | undefined {
  const elements = focusableElements(root);
  if (elements.length === 0) {
    return undefined;
  }
  return { first: elements[0], last: elements[elements.length - 1] };
}

export function isEnterKey(event: Pick<KeyboardEvent, 'key'>): boolean {
  return String(event.key ?? '')
    .toLowerCase()
    .includes('enter');
}

export function isActivationKey(event: Pick<KeyboardEvent, 'key'>): boolean {
  return event.key === ' ' || isEnterKey(event);
}

export function isEscapeKey(event: Pick<KeyboardEvent, 'key'>): boolean {
  return event.key === 'Escape' || event.key === 'Esc';
}

// Work waiting for the next frame to be drawn, run together in one task. That task is queued behind the tasks the
// frame itself released (one more hop), so that work which can wait never holds those up.
let waiting: Set<() => void> | null = null;

/** Runs `work` once the next frame has been drawn; answers a function that cancels it. */
export function afterNextFrame(work: () => void): () => void {
  let batch = waiting;
  if (!batch) {
    const next = new Set<() => void>();
    batch = next;
    waiting = next;
    requestAnimationFrame(() => {
      // Work asked for from now on waits for the frame after this one.
      if (waiting === next) {
        waiting = null;
      }
      setTimeout(() => setTimeout(() => next.forEach((item) => item()), 0), 0);
    });
  }
  const joined = batch;
  joined.add(work);
  return () => void joined.delete(work);
}
