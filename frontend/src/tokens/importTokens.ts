import type { AppConstants } from '../config/appConfig';
import type { ImportOutcome, TokensStore } from './tokensStore';

/**
 * Merges records from a backup or a migration into the store, saves and uploads. The outcome carries the merge
 * counts for the view to report, or why nothing was imported; the store shows nothing itself.
 */
export async function importTokens(
  incoming: unknown,
  store: Pick<TokensStore, 'importRecords'>,
  _appConfig?: AppConstants,
): Promise<ImportOutcome> {
  const outcome = await store.importRecords(incoming);
  if (!outcome.ok) {
    console.error('Tokens: import failed', outcome.detail);
  }
  return outcome;
}
