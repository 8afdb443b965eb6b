// Kit helpers beyond the shared interface utilities.
import { focusableElements } from '../utils/interface';
import { uuidV4 } from '../utils/uuid';

/** A fresh element id. */
export function newId(): string {
  return uuidV4();
}

/**
 * Keeps Tab and Shift+Tab inside `root`: wraps at either end, swallows Tab when fewer than two elements can
 * take focus. Returns true when it moved or swallowed the focus.
 */
export function trapTab(event: KeyboardEvent, root: ParentNode): boolean {
  if (event.key !== 'Tab') {
    return false;
  }
  const elements = focusableElements(root);
  if (elements.length < 2) {
    event.preventDefault();
    return true;
  }
  const first = elements[0];
  const last = elements[elements.length - 1];
  const active = document.activeElement;
  if (event.shiftKey && active === first) {
    event.preventDefault();
    last.focus();
    return true;
  }
  if (!event.shiftKey && active === last) {
    event.preventDefault();
    first.focus();
    return true;
  }
  return false;
}

/** Focuses the element once it is on screen, unless another element already holds the focus. */
export function autofocusWhenFree(node: HTMLElement, enabled: boolean | undefined) {
  if (!enabled) {
    return;
  }
  node.autofocus = true;
  queueMicrotask(() => {
    const active = document.activeElement;
    if (node.isConnected && (active === null || active === document.body)) {
      node.focus();
    }
  });
}
