// The QR pages of the export to Google Authenticator: live tokens, ten a code, in the list's order.
import { OP_DELETED } from '../config/appConfig';
import type { TokenRecord } from '../model/tokenRecord';
import type { MigrationAccount } from './migrationAccount';
import { buildMigrationUri } from './migrationUri';
import { QrCapacityError, qrCodeSvg } from './qrSvg';

export const ACCOUNTS_PER_PAGE = 10;

export type LeftOutReason = 'noKey' | 'tooLarge';

export interface LeftOutToken {
  id: string;
  name: string;
  reason: LeftOutReason;
}

export interface ExportPages {
  /** One SVG text a page. */
  pages: string[];
  leftOut: LeftOutToken[];
}

export interface ExportPagesOptions {
  render?: (link: string) => string;
  /** Awaited between two codes, so a long export does not freeze the page. */
  pause?: () => Promise<void>;
}

function accountOf(record: TokenRecord): MigrationAccount {
  return { type: 'totp', name: record.__decrypted?.name ?? '', secret: record.__decrypted?.key ?? '' };
}

function leftOut(record: TokenRecord, reason: LeftOutReason): LeftOutToken {
  return { id: String(record.id), name: record.__decrypted?.name ?? '', reason };
}

/**
 * Draws every page at once. A group of ten that does not fit one code is split in halves until each part fits;
 * a token that fits no code on its own, or whose key gives no bytes, is left out and reported.
 */
export async function buildExportPages(
  records: readonly TokenRecord[],
  options: ExportPagesOptions = {},
): Promise<ExportPages> {
  const render = options.render ?? qrCodeSvg;
  const result: ExportPages = { pages: [], leftOut: [] };
  const exportable: TokenRecord[] = [];
  for (const record of records) {
    if (record.lastOp === OP_DELETED) {
      continue;
    }
    try {
      buildMigrationUri([accountOf(record)]);
      exportable.push(record);
    } catch {
      result.leftOut.push(leftOut(record, 'noKey'));
    }
  }
  const draw = async (group: TokenRecord[]): Promise<void> => {
    try {
      result.pages.push(render(buildMigrationUri(group.map(accountOf))));
    } catch (error) {
      if (!(error instanceof QrCapacityError)) {
        throw error;
      }
      if (group.length === 1) {
        result.leftOut.push(leftOut(group[0], 'tooLarge'));
        return;
      }
      const half = Math.ceil(group.length / 2);
      await draw(group.slice(0, half));
      await draw(group.slice(half));
    }
    await options.pause?.();
  };
  for (let start = 0; start < exportable.length; start += ACCOUNTS_PER_PAGE) {
    await draw(exportable.slice(start, start + ACCOUNTS_PER_PAGE));
  }
  return result;
}
