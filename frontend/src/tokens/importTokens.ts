import type { AppConstants } from '../config/appConfig';
import type { MergeResult } from './merge';
import type { ToastSink } from './storeServices';
import type { TokensStore } from './tokensStore';

const asShown = (count: number): string => String(count);

/**
 * Merges records from a backup or a migration into the store, saves and uploads, and reports the counts.
 * Nothing is returned when the merge or its save fails; the user sees the import error.
 */
export async function importTokens(
  incoming: unknown,
  store: TokensStore,
  _appConfig: AppConstants,
  toasts: ToastSink,
): Promise<MergeResult | undefined> {
  let result: MergeResult;
  try {
    const outcome = await store.importRecords(incoming);
    if (!outcome.saved) {
      throw new Error('import not saved');
    }
    result = outcome.result;
  } catch (error) {
    console.error('Tokens: import failed', error instanceof Error ? error.message : typeof error);
    toasts.add({ message: store.translate('io.importError'), classes: 'qv-pill qv-pill-danger' });
    return undefined;
  }
  await store.syncUp();
  toasts.add({
    message: store.translate('io.importSuccess', [
      asShown(result.processed),
      asShown(result.added),
      asShown(result.deleted),
      asShown(result.modified),
      asShown(result.total),
    ]),
    classes: 'qv-pill qv-pill-ok',
  });
  return result;
}
