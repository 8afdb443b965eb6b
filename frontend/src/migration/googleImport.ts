// Turning one scanned transfer code into token records, before the user confirms the import.
import type { AppConstants } from '../config/appConfig';
import { parseOtpauthUri } from '../tokens/otpauth';
import type { TokenRecord } from '../model/tokenRecord';
import { uuidV4 } from '../utils/uuid';
import { MigrationError, type MigrationAccount } from './migrationAccount';
import { parseMigrationUri } from './migrationUri';
import { buildOtpauthUri } from './otpauthLink';

export interface GoogleImportPlan {
  records: TokenRecord[];
  /** Accounts left out because this app would show wrong codes for them. */
  skipped: number;
}

/** Codes here are always HMAC-SHA1, six digits, 30 seconds: anything else would show wrong codes. */
export function isSupportedAccount(account: MigrationAccount): boolean {
  return (
    account.type === 'totp' &&
    account.algorithm === 'SHA1' &&
    account.digits === 6 &&
    (account.period === undefined || account.period === 30)
  );
}

/**
 * The records a transfer code adds: every supported account as a new time-based token named by its label
 * (cut to the name limit). Throws on any unreadable link or account; nothing is half-read.
 */
export function planGoogleImport(
  link: string,
  appConfig: Pick<AppConstants, 'DEFAULT_TOKEN' | 'OP_IMPORTED' | 'secretNameMaxLength'>,
): GoogleImportPlan {
  const accounts = parseMigrationUri(link);
  const supported = accounts.filter(isSupportedAccount);
  const records = supported.map((account) => {
    const { key, name } = parseOtpauthUri(buildOtpauthUri(account), appConfig.secretNameMaxLength);
    const template = appConfig.DEFAULT_TOKEN;
    return {
      ...template,
      id: uuidV4(),
      lastOp: appConfig.OP_IMPORTED,
      __decrypted: { ...template.__decrypted!, group: 'default', name, key },
    };
  });
  return { records, skipped: accounts.length - supported.length };
}

// The account-link reader's texts: fixed, they quote nothing.
const LINK_READER_TEXTS = new Set([
  'Invalid protocol',
  'Invalid name',
  'Invalid secret',
  'Invalid algorithm',
  'Invalid digits',
  'Invalid period',
]);

/** A reason safe to show and log: our own fixed texts, else only the kind of error. */
export function safeReason(error: unknown): string {
  if (error instanceof MigrationError) {
    return error.message;
  }
  if (error instanceof Error) {
    return LINK_READER_TEXTS.has(error.message) ? error.message : error.name || 'Error';
  }
  return 'Error';
}
