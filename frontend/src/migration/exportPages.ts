// The QR pages of the export to Google Authenticator: live tokens, ten a code, in the list's order.
import { OP_DELETED } from '../config/appConfig';
import type { TokenRecord } from '../model/tokenRecord';
import { base32SkippingByteLength } from '../tokens/base32';
import type { MigrationAccount } from './migrationAccount';
import { buildMigrationUri, MIGRATION_PREFIX } from './migrationUri';
import { QR_BYTE_CAPACITY, qrCodeSvg } from './qrSvg';

export const ACCOUNTS_PER_PAGE = 10;

export type LeftOutReason = 'noKey' | 'tooLarge';

export interface LeftOutToken {
  id: string;
  name: string;
  reason: LeftOutReason;
}

// Read only: the plan may be given the store's own records.
type ExportedRecord = Readonly<TokenRecord>;

export interface ExportPlan {
  /** The records of each page, in page order. */
  pages: ExportedRecord[][];
  leftOut: LeftOutToken[];
  /** The migration link of a page, built when first asked for. */
  linkOf(index: number): string;
}

function accountOf(record: ExportedRecord): MigrationAccount {
  return { type: 'totp', name: record.__decrypted?.name ?? '', secret: record.__decrypted?.key ?? '' };
}

function leftOut(record: ExportedRecord, reason: LeftOutReason): LeftOutToken {
  return { id: String(record.id), name: record.__decrypted?.name ?? '', reason };
}

const varintLength = (value: number): number =>
  value < 0x80 ? 1 : value < 0x4000 ? 2 : value < 0x200000 ? 3 : 5;

/** UTF-8 bytes of a text, at most: a lone surrogate is counted as the three bytes of its replacement. */
function utf8Length(text: string): number {
  let bytes = 0;
  for (let index = 0; index < text.length; index++) {
    const unit = text.charCodeAt(index);
    if (unit < 0x80) {
      bytes += 1;
    } else if (unit < 0x800) {
      bytes += 2;
    } else if (unit >= 0xd800 && unit <= 0xdbff && index + 1 < text.length) {
      bytes += 4;
      index++;
    } else {
      bytes += 3;
    }
  }
  return bytes;
}

/** The bytes of one export account in the payload: key and name, then algorithm, digits and type. */
function entryLength(secretLength: number, record: ExportedRecord): number {
  const name = utf8Length(record.__decrypted?.name ?? '');
  const fields = 1 + varintLength(secretLength) + secretLength + 1 + varintLength(name) + name + 3 * 2;
  return 1 + varintLength(fields) + fields;
}

// Version, batch size and batch index, two bytes each.
const PAYLOAD_HEADER_LENGTH = 6;
const LINK_HEAD_LENGTH = `${MIGRATION_PREFIX}?data=`.length;

/**
 * The most characters a link of accounts of these payload bytes can have: base64 of the payload, every
 * character of it counted as a percent escape.
 */
function linkLengthAtMost(entryLengths: readonly number[]): number {
  let payload = PAYLOAD_HEADER_LENGTH;
  for (const length of entryLengths) {
    payload += length;
  }
  return LINK_HEAD_LENGTH + 3 * 4 * Math.ceil(payload / 3);
}

/**
 * The pages, without building their links: a group of ten whose link does not fit one code is split in halves
 * until each part fits; a token that fits no code on its own, or whose key gives no bytes, is left out and
 * reported. Whether a group fits is told from its lengths; only a group near the limit has its link built to
 * tell, so the page count is known at the cost of a count of characters.
 */
export function planExportPages(records: readonly ExportedRecord[], capacity = QR_BYTE_CAPACITY): ExportPlan {
  const pages: ExportedRecord[][] = [];
  const links = new Map<number, string>();
  const dropped: LeftOutToken[] = [];
  const exportable: ExportedRecord[] = [];
  const entryLengths: number[] = [];
  for (const record of records) {
    if (record.lastOp === OP_DELETED) {
      continue;
    }
    // The export's accounts (TOTP, SHA1, six digits) fail to convert only for want of key bytes.
    const secretLength = base32SkippingByteLength(record.__decrypted?.key ?? '');
    if (secretLength > 0) {
      exportable.push(record);
      entryLengths.push(entryLength(secretLength, record));
    } else {
      dropped.push(leftOut(record, 'noKey'));
    }
  }
  const place = (group: ExportedRecord[], lengths: number[]): void => {
    if (linkLengthAtMost(lengths) <= capacity) {
      pages.push(group);
      return;
    }
    // Links are ASCII: their length is their byte count.
    const link = buildMigrationUri(group.map(accountOf));
    if (link.length <= capacity) {
      links.set(pages.length, link);
      pages.push(group);
      return;
    }
    if (group.length === 1) {
      dropped.push(leftOut(group[0], 'tooLarge'));
      return;
    }
    const half = Math.ceil(group.length / 2);
    place(group.slice(0, half), lengths.slice(0, half));
    place(group.slice(half), lengths.slice(half));
  };
  for (let start = 0; start < exportable.length; start += ACCOUNTS_PER_PAGE) {
    const end = start + ACCOUNTS_PER_PAGE;
    place(exportable.slice(start, end), entryLengths.slice(start, end));
  }
  const linkOf = (index: number): string => {
    let link = links.get(index);
    if (link === undefined) {
      link = buildMigrationUri(pages[index].map(accountOf));
      links.set(index, link);
    }
    return link;
  };
  return { pages, leftOut: dropped, linkOf };
}

/** Draws a page's code the first time it is asked for, and keeps it for the next time it is shown. */
export function createPageDrawer(
  linkOf: (index: number) => string,
  render: (link: string) => string = qrCodeSvg,
) {
  const drawn = new Map<number, string>();
  return (index: number): string => {
    let svg = drawn.get(index);
    if (svg === undefined) {
      svg = render(linkOf(index));
      drawn.set(index, svg);
    }
    return svg;
  };
}
