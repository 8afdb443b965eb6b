import { escapeHtml, translate, translateWithArgs } from '../../i18n/index';
import { DANGER_TOAST, OK_TOAST, WARNING_TOAST, type ToastSink } from '../../stores/index';
import type { ChangeOutcome, ImportOutcome } from '../../tokens/index';

export { DANGER_TOAST, OK_TOAST, WARNING_TOAST };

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

export type OperationOutcome = { ok: true; syncStateSaved: boolean } | { ok: false; error: unknown };

/**
 * Runs one token-store change: a refused or failed change (or a rejected promise) is a failure, logged under the
 * operation's name (the record only by its id).
 */
export async function runOperation(
  name: string,
  id: unknown,
  operation: () => Promise<ChangeOutcome>,
): Promise<OperationOutcome> {
  try {
    const outcome = await operation();
    if (!outcome.ok) {
      console.error(name, String(id), outcome.detail);
      return { ok: false, error: new Error(outcome.detail) };
    }
    return { ok: true, syncStateSaved: outcome.syncStateSaved };
  } catch (error) {
    console.error(name, String(id), errorMessage(error));
    return { ok: false, error };
  }
}

/**
 * After a stored change: when the synchronisation state written after it failed, says so on its own. The change
 * itself is saved, so nothing is to be tried again.
 */
export function reportSyncState(toasts: ToastSink, outcome: { syncStateSaved: boolean }): void {
  if (!outcome.syncStateSaved) {
    toasts.add({ message: translate('sync.stateNotSaved'), classes: WARNING_TOAST });
  }
}

/** The toast of an import: its counts (a zero shows as "0"), or the import error. */
export function importToast(toasts: ToastSink, outcome: ImportOutcome): void {
  if (!outcome.ok) {
    toasts.add({ message: translate('io.importError'), classes: DANGER_TOAST });
    return;
  }
  const { processed, added, deleted, modified, total } = outcome.result;
  toasts.add({
    message: translateWithArgs('io.importSuccess', [processed, added, deleted, modified, total].map(String)),
    classes: OK_TOAST,
  });
  reportSyncState(toasts, outcome);
}
