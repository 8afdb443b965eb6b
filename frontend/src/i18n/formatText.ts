const HTML_ESCAPES: Record<string, string> = {
  '&': '&amp;',
  '<': '&lt;',
  '>': '&gt;',
  '"': '&quot;',
  "'": '&#x27;',
  '`': '&#x60;',
};

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"'`]/g, (character) => HTML_ESCAPES[character]);
}

// %N, then an optional type letter, then (after a type letter only) a precision such as ".2".
const PLACEHOLDER = /%(\d+)(?:([sdf])(?:.(\d+))?)?/g;

function formatArgument(argument: unknown, type: string | undefined, precision: string | undefined): string {
  // Only a missing argument is empty: a count of 0 must read "0".
  if (argument === undefined || argument === null) {
    return '';
  }
  if (type === 'd') {
    return String(Math.round(Number(argument)));
  }
  if (type === 'f') {
    return Number(argument).toFixed(precision === undefined ? 0 : Number(precision));
  }
  return String(argument);
}

/** Fills "%1" to "%N" from args; arguments are HTML-escaped because texts are drawn as markup. */
export function formatText(text: string, args: unknown): string {
  if (args === null || args === undefined) {
    return text;
  }
  const list: readonly unknown[] = Array.isArray(args) ? args : [args];
  if (list.length === 0) {
    return text;
  }
  return text.replace(PLACEHOLDER, (_match, index: string, type?: string, precision?: string) =>
    escapeHtml(formatArgument(list[Number(index) - 1], type, precision)),
  );
}
