import { OP_CREATED, OP_DELETED, OP_IMPORTED, OP_MODIFIED, OP_NONE, OP_UNDELETED } from '../config/appConfig';
import type { TokenRecord } from '../model/tokenRecord';

const KNOWN_OPERATIONS = new Set([OP_NONE, OP_CREATED, OP_MODIFIED, OP_DELETED, OP_IMPORTED, OP_UNDELETED]);

const SECRET_TEXTS = ['name', 'key', 'group', 'icon', 'iconName'] as const;

function isTimestamp(value: unknown): value is number {
  return value === undefined || (Number.isSafeInteger(value) && (value as number) >= 0);
}

function logDropped(id: unknown, reason: string): void {
  const name = typeof id === 'string' ? id : '(no id)';
  console.warn(`Tokens: dropped an incoming record ${name}: ${reason}`);
}

/** The clear fields of an incoming record checked, or null (logged by id): a half-valid record never reaches the list. */
function checkedClearFields(
  value: unknown,
): { record: Record<string, unknown>; id: string; lastOp: number } | null {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) {
    logDropped(undefined, 'not a record');
    return null;
  }
  const record = value as Record<string, unknown>;
  const id = record.id;
  if (typeof id !== 'string' || id.length === 0) {
    logDropped(undefined, 'missing id');
    return null;
  }
  const lastOp = record.lastOp ?? OP_NONE;
  if (!Number.isInteger(lastOp) || !KNOWN_OPERATIONS.has(lastOp as number)) {
    logDropped(id, 'unknown operation');
    return null;
  }
  if (!isTimestamp(record.mts) || !isTimestamp(record.cts)) {
    logDropped(id, 'invalid time');
    return null;
  }
  return { record, id, lastOp: lastOp as number };
}

function cleanClearFields(record: Record<string, unknown>, id: string, lastOp: number): TokenRecord {
  const clean = { ...record } as unknown as TokenRecord;
  clean.id = id;
  // A record that was never given an operation is a live one.
  clean.lastOp = lastOp === OP_NONE ? OP_CREATED : lastOp;
  clean.mts = (record.mts as number | undefined) ?? 0;
  clean.cts = (record.cts as number | undefined) ?? 0;
  clean.token = '';
  clean.usage = Number.isFinite(record.usage) ? (record.usage as number) : 0;
  clean.ordering = Number.isFinite(record.ordering) ? (record.ordering as number) : 0;
  clean.pinned = record.pinned === true;
  clean.color = typeof record.color === 'string' ? record.color : '';
  return clean;
}

/**
 * Checks one record that came from another device or a file and gives a clean copy, or null (logged by id)
 * when it cannot be trusted: a half-valid record must never reach the list.
 */
export function validateIncomingRecord(value: unknown): TokenRecord | null {
  const checked = checkedClearFields(value);
  if (!checked) {
    return null;
  }
  const { record, id, lastOp } = checked;
  const secret = record.__decrypted;
  if (typeof secret !== 'object' || secret === null || Array.isArray(secret)) {
    logDropped(id, 'missing secret part');
    return null;
  }
  const secretTexts = secret as Record<string, unknown>;
  if (SECRET_TEXTS.some((field) => !['string', 'undefined'].includes(typeof secretTexts[field]))) {
    logDropped(id, 'invalid secret part');
    return null;
  }
  const clean = cleanClearFields(record, id, lastOp);
  clean.__decrypted = {
    name: (secretTexts.name as string | undefined) ?? '',
    key: (secretTexts.key as string | undefined) ?? '',
    group: (secretTexts.group as string | undefined) ?? '',
    icon: (secretTexts.icon as string | undefined) ?? '',
    iconName: (secretTexts.iconName as string | undefined) ?? '',
  };
  return clean;
}

/**
 * A record whose envelope did not open here (or that came without one): its clear fields checked, its envelope
 * kept as it came and no secret part, as a local record that does not open is kept. Another device may read it.
 */
export function validateSealedRecord(value: unknown): TokenRecord | null {
  const checked = checkedClearFields(value);
  if (!checked) {
    return null;
  }
  const { record, id, lastOp } = checked;
  if (!['string', 'undefined'].includes(typeof record.__encrypted)) {
    logDropped(id, 'invalid envelope');
    return null;
  }
  const clean = cleanClearFields(record, id, lastOp);
  delete clean.__decrypted;
  return clean;
}

const isSealed = (value: unknown): boolean =>
  typeof value === 'object' &&
  value !== null &&
  (value as { __decrypted?: unknown }).__decrypted === undefined;

/**
 * The valid records of an incoming list, in their order. With `keepSealed` (a downloaded state), a record whose
 * envelope did not open is kept sealed instead of dropped.
 */
export function validateIncomingRecords(
  values: unknown,
  options: { keepSealed?: boolean } = {},
): TokenRecord[] {
  if (!Array.isArray(values)) {
    return [];
  }
  const records: TokenRecord[] = [];
  for (const value of values) {
    const record =
      options.keepSealed && isSealed(value) ? validateSealedRecord(value) : validateIncomingRecord(value);
    if (record) {
      records.push(record);
    }
  }
  return records;
}
