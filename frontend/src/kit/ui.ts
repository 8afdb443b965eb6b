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
  // A hidden element (the password input under its reveal overlay, an invisible button) cannot take the focus:
  // wrapping to it would leave the focus where it was, and the browser steps past it out of the dialog.
  const elements = focusableElements(root).filter(isShown);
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

function isShown(element: HTMLElement): boolean {
  if (typeof element.checkVisibility === 'function') {
    return element.checkVisibility({ visibilityProperty: true });
  }
  const style = getComputedStyle(element);
  return style.display !== 'none' && style.visibility !== 'hidden';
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
