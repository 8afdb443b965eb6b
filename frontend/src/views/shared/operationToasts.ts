import { escapeHtml, translate, translateWithArgs } from '../../i18n/index';
import type { ToastMessage } from '../../stores/index';

export const OK_TOAST = 'qv-pill qv-pill-ok';
export const WARNING_TOAST = 'qv-pill qv-pill-warning';
export const DANGER_TOAST = 'qv-pill qv-pill-danger';

interface ToastSink {
  add(toast: ToastMessage): void;
}

/** A toast naming a token: the name is data, so it goes in escaped. */
export function namedToast(toasts: ToastSink, key: string, name: string, classes = OK_TOAST): void {
  toasts.add({ message: translateWithArgs(key, [name]), classes });
}

export function errorMessage(error: unknown): string {
  if (error instanceof Error) {
    return error.message || error.name;
  }
  return typeof error === 'string' ? error : '';
}

/** "Cannot save this key!" with the failure's message as text in a code element. */
export function failureToast(toasts: ToastSink, error: unknown): void {
  const message = errorMessage(error);
  const detail = message ? ` <code>${escapeHtml(message)}</code>` : '';
  toasts.add({ message: translate('add.errorSaving') + detail, classes: DANGER_TOAST });
}

export type OperationOutcome = { ok: true } | { ok: false; error: unknown };

/**
 * Runs one token-store operation: a rejected promise or a false result is a failure, logged under the
 * operation's name (the record only by its id).
 */
export async function runOperation(
  name: string,
  id: unknown,
  operation: () => Promise<boolean | undefined | void>,
): Promise<OperationOutcome> {
  try {
    const result = await operation();
    if (result === false) {
      const error = new Error('not saved');
      console.error(name, String(id), error.message);
      return { ok: false, error };
    }
    return { ok: true };
  } catch (error) {
    console.error(name, String(id), errorMessage(error));
    return { ok: false, error };
  }
}
