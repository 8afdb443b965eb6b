/**
 * A failed synchronisation request. Its text names the route and the status only: URLs carry the account and user
 * parts of the access key, which must reach no console line, error text or stored `lastError`. The cause repeats
 * the text because the token store keeps a cause's message as `lastError`.
 */
export class SyncRequestError extends Error {
  constructor(message: string) {
    super(message, { cause: { message } });
    this.name = 'SyncRequestError';
  }
}

/** What may be logged of any error met on the way: our own texts, else only the kind of error. */
export function safeErrorText(error: unknown): string {
  if (error instanceof SyncRequestError) {
    return error.message;
  }
  if (error instanceof Error && error.message === '__invalid_key__') {
    return error.message;
  }
  return error instanceof Error ? error.name : typeof error;
}

/** "/states" of "…/?route=/states&account_id=…": the part of a URL that tells the request without the ids. */
export function routeOf(url: string): string {
  const marker = url.indexOf('?route=');
  if (marker < 0) {
    return 'hub';
  }
  const rest = url.slice(marker + '?route='.length);
  const end = rest.indexOf('&');
  return end < 0 ? rest : rest.slice(0, end);
}
