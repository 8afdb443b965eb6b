import { OP_CREATED, OP_DELETED, OP_IMPORTED, OP_MODIFIED, OP_NONE, OP_UNDELETED } from '../config/appConfig';
import type { TokenRecord } from '../model/tokenRecord';

const KNOWN_OPERATIONS = new Set([OP_NONE, OP_CREATED, OP_MODIFIED, OP_DELETED, OP_IMPORTED, OP_UNDELETED]);

const SECRET_TEXTS = ['name', 'key', 'group', 'icon', 'iconName'] as const;

/** Why an incoming record was left out. */
export type RefusalReason =
  'notRecord' | 'noId' | 'noSecret' | 'invalidSecret' | 'noEnvelope' | 'keyChanged' | 'future';

/**
 * An incoming record left out: its place in the incoming list (from 1), its id when it has one, and its name when
 * its secret part opened, so that the user can be told which one.
 */
export interface RefusedRecord {
  position: number;
  id: string;
  name: string;
  reason: RefusalReason;
}

export function refusal(
  position: number,
  record: Partial<Record<'id' | '__decrypted', unknown>> | null,
  reason: RefusalReason,
): RefusedRecord {
  const id = typeof record?.id === 'string' ? record.id : '';
  const secret = record?.__decrypted as { name?: unknown } | undefined;
  const name = typeof secret?.name === 'string' ? secret.name : '';
  console.warn(`Tokens: refused incoming record ${position} ${id || '(no id)'}: ${reason}`);
  return { position, id, name, reason };
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** A stored time: a non-negative integer, or 0 (taken as now by the merge) when absent or not an integer. */
const timeOrZero = (value: unknown): number =>
  Number.isSafeInteger(value) && (value as number) >= 0 ? (value as number) : 0;

/** A record that was never given a known operation is a live one. */
const knownOperationOrCreated = (value: unknown): number =>
  Number.isInteger(value) && KNOWN_OPERATIONS.has(value as number) && value !== OP_NONE
    ? (value as number)
    : OP_CREATED;

function cleanClearFields(record: Record<string, unknown>, id: string): TokenRecord {
  const clean = { ...record } as unknown as TokenRecord;
  clean.id = id;
  clean.lastOp = knownOperationOrCreated(record.lastOp);
  clean.mts = timeOrZero(record.mts);
  clean.cts = timeOrZero(record.cts);
  clean.token = '';
  clean.usage = Number.isFinite(record.usage) ? (record.usage as number) : 0;
  clean.ordering = Number.isFinite(record.ordering) ? (record.ordering as number) : 0;
  clean.pinned = record.pinned === true;
  clean.color = typeof record.color === 'string' ? record.color : '';
  return clean;
}

type Checked = { record: TokenRecord } | { refused: RefusalReason };

function checkOpened(record: Record<string, unknown>, id: string): Checked {
  const secret = record.__decrypted;
  if (!isObject(secret)) {
    return { refused: 'noSecret' };
  }
  if (SECRET_TEXTS.some((field) => !['string', 'undefined'].includes(typeof secret[field]))) {
    return { refused: 'invalidSecret' };
  }
  const clean = cleanClearFields(record, id);
  clean.__decrypted = {
    name: (secret.name as string | undefined) ?? '',
    key: (secret.key as string | undefined) ?? '',
    group: (secret.group as string | undefined) ?? '',
    icon: (secret.icon as string | undefined) ?? '',
    iconName: (secret.iconName as string | undefined) ?? '',
  };
  return { record: clean };
}

/**
 * A record whose envelope did not open here: its clear fields checked, its envelope kept as it came and no secret
 * part, as a local record that does not open is kept. Another device may read it. One without an envelope is
 * nobody's token.
 */
function checkSealed(record: Record<string, unknown>, id: string): Checked {
  if (typeof record.__encrypted !== 'string' || record.__encrypted === '') {
    return { refused: 'noEnvelope' };
  }
  const clean = cleanClearFields(record, id);
  delete clean.__decrypted;
  return { record: clean };
}

/**
 * Checks one record that came from another device or a file and gives a clean copy, or the reason it cannot be
 * trusted: a half-valid record must never reach the list. Times that are absent or not integers become 0 and an
 * unknown operation becomes "created", as the merge takes them.
 */
export function checkIncomingRecord(value: unknown, options: { keepSealed?: boolean } = {}): Checked {
  if (!isObject(value)) {
    return { refused: 'notRecord' };
  }
  const id = value.id;
  if (typeof id !== 'string' || id.length === 0) {
    return { refused: 'noId' };
  }
  if (options.keepSealed && value.__decrypted === undefined) {
    return checkSealed(value, id);
  }
  return checkOpened(value, id);
}

/** The checked record, or null when it cannot be trusted (logged by id). */
export function validateIncomingRecord(value: unknown): TokenRecord | null {
  const checked = checkIncomingRecord(value);
  if ('refused' in checked) {
    refusal(1, isObject(value) ? value : null, checked.refused);
    return null;
  }
  return checked.record;
}

export interface CheckedRecords {
  records: TokenRecord[];
  /** Positions (from 1) in the incoming list of the kept records, in their order. */
  positions: number[];
  refused: RefusedRecord[];
}

/**
 * The valid records of an incoming list, in their order, and those left out. With `keepSealed` (a downloaded
 * state), a record whose envelope did not open is kept sealed instead of left out.
 */
export function checkIncomingRecords(
  values: unknown,
  options: { keepSealed?: boolean } = {},
): CheckedRecords {
  const checked: CheckedRecords = { records: [], positions: [], refused: [] };
  if (!Array.isArray(values)) {
    return checked;
  }
  values.forEach((value: unknown, index) => {
    const result = checkIncomingRecord(value, options);
    if ('refused' in result) {
      checked.refused.push(refusal(index + 1, isObject(value) ? value : null, result.refused));
    } else {
      checked.records.push(result.record);
      checked.positions.push(index + 1);
    }
  });
  return checked;
}

export function validateIncomingRecords(
  values: unknown,
  options: { keepSealed?: boolean } = {},
): TokenRecord[] {
  return checkIncomingRecords(values, options).records;
}
