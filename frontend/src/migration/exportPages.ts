// The QR pages of the export to Google Authenticator: live tokens, ten a code, in the list's order.
import { OP_DELETED } from '../config/appConfig';
import type { TokenRecord } from '../model/tokenRecord';
import type { MigrationAccount } from './migrationAccount';
import { buildMigrationUri, hasSecretBytes } from './migrationUri';
import { fitsOneCode, qrCodeSvg } from './qrSvg';

export const ACCOUNTS_PER_PAGE = 10;

export type LeftOutReason = 'noKey' | 'tooLarge';

export interface LeftOutToken {
  id: string;
  name: string;
  reason: LeftOutReason;
}

export interface ExportPlan {
  /** One migration link a page, in page order. */
  links: string[];
  leftOut: LeftOutToken[];
}

function accountOf(record: TokenRecord): MigrationAccount {
  return { type: 'totp', name: record.__decrypted?.name ?? '', secret: record.__decrypted?.key ?? '' };
}

function leftOut(record: TokenRecord, reason: LeftOutReason): LeftOutToken {
  return { id: String(record.id), name: record.__decrypted?.name ?? '', reason };
}

/**
 * The links of every page, without drawing any: a group of ten whose link does not fit one code is split in
 * halves until each part fits; a token that fits no code on its own, or whose key gives no bytes, is left out
 * and reported. Cheap next to drawing, so the page count is known before the first code is drawn.
 */
export function planExportPages(records: readonly TokenRecord[], fits = fitsOneCode): ExportPlan {
  const plan: ExportPlan = { links: [], leftOut: [] };
  const exportable: TokenRecord[] = [];
  for (const record of records) {
    if (record.lastOp === OP_DELETED) {
      continue;
    }
    // The export's accounts (TOTP, SHA1, six digits) fail to convert only for want of key bytes: told without
    // building a link for each token.
    if (hasSecretBytes(accountOf(record).secret ?? '')) {
      exportable.push(record);
    } else {
      plan.leftOut.push(leftOut(record, 'noKey'));
    }
  }
  const place = (group: TokenRecord[]): void => {
    const link = buildMigrationUri(group.map(accountOf));
    if (fits(link)) {
      plan.links.push(link);
      return;
    }
    if (group.length === 1) {
      plan.leftOut.push(leftOut(group[0], 'tooLarge'));
      return;
    }
    const half = Math.ceil(group.length / 2);
    place(group.slice(0, half));
    place(group.slice(half));
  };
  for (let start = 0; start < exportable.length; start += ACCOUNTS_PER_PAGE) {
    place(exportable.slice(start, start + ACCOUNTS_PER_PAGE));
  }
  return plan;
}

/** Draws a page's code the first time it is asked for, and keeps it for the next time it is shown. */
export function createPageDrawer(links: readonly string[], render: (link: string) => string = qrCodeSvg) {
  const drawn = new Map<number, string>();
  return (index: number): string => {
    let svg = drawn.get(index);
    if (svg === undefined) {
      svg = render(links[index]);
      drawn.set(index, svg);
    }
    return svg;
  };
}
