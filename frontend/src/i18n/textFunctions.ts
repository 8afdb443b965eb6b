// Small text helpers the account-link readers share.

export function toText(value: unknown): string {
  return value ? String(value) : '';
}

export function startsWithAny(text: string, prefixes: string | readonly string[]): boolean {
  const list = typeof prefixes === 'string' ? [prefixes] : prefixes;
  return list.some((prefix) => text.startsWith(prefix));
}

export function stripPrefix(text: string, prefix: string): string {
  return text.startsWith(prefix) ? text.slice(prefix.length) : text;
}
