import { OP_CREATED, OP_DELETED, OP_IMPORTED, OP_NONE, OP_UNDELETED } from '../config/appConfig';
import type { AppConstants } from '../config/appConfig';
import { checkIncomingRecords, refusal, type CheckedRecords, type RefusedRecord } from './recordValidation';
import type { TokenRecord } from '../model/tokenRecord';

export interface MergeResult {
  config: TokenRecord[];
  processed: number;
  total: number;
  added: number;
  deleted: number;
  modified: number;
  /** Incoming records left out, and why; the local record of each id stays as it is. */
  refused: RefusedRecord[];
}

type Constants = Pick<AppConstants, 'DEFAULT_TOKEN'>;

const isTombstone = (record: TokenRecord): boolean => record.lastOp === OP_DELETED;

const isReadable = (record: TokenRecord): boolean => record.__decrypted !== undefined;

const liveCount = (records: TokenRecord[]): number =>
  records.reduce((count, record) => count + (isTombstone(record) ? 0 : 1), 0);

function normalise(
  appConfig: Constants,
  record: TokenRecord,
  source: number,
  now: number,
  fillGroup: boolean,
): TokenRecord {
  const normal: TokenRecord = { ...appConfig.DEFAULT_TOKEN, ...record, source };
  if (!record.__decrypted) {
    // A damaged record stays as stored: a default secret part would be encrypted over its envelope.
    delete normal.__decrypted;
  }
  if (fillGroup && normal.__decrypted && !normal.__decrypted.group) {
    normal.__decrypted = { ...normal.__decrypted, group: 'default' };
  }
  if (!normal.lastOp) {
    normal.lastOp = OP_CREATED;
  }
  if (!normal.cts) {
    normal.cts = now;
  }
  if (!normal.mts) {
    normal.mts = now;
  }
  return normal;
}

const integerOr = (value: unknown, fallback: number): number =>
  Number.isInteger(value) ? (value as number) : fallback;

/**
 * Keeps one record per id, the newest (the first of equal times), at the place its id was first seen. With
 * `readableFirst`, a copy that opens beats every copy that does not, whatever their times.
 */
function newestPerId(records: TokenRecord[], now: number, readableFirst = false): TokenRecord[] {
  const byId = new Map<unknown, number>();
  const kept: TokenRecord[] = [];
  for (const record of records) {
    const index = byId.get(record.id);
    if (index === undefined) {
      byId.set(record.id, kept.length);
      kept.push(record);
      continue;
    }
    const current = kept[index];
    if (readableFirst && isReadable(record) !== isReadable(current)) {
      if (isReadable(record)) {
        kept[index] = record;
      }
    } else if (integerOr(record.mts, now) > integerOr(current.mts, now)) {
      kept[index] = record;
    }
  }
  return kept;
}

/**
 * `ahead`: the local record won, and not by a tie: merged the other way round (this record coming in, the other
 * one local) it would win again. Equal times are ties; every other rule already decides one way whichever side
 * a record is on.
 */
type Outcome = { winner: TokenRecord; counted?: 'modified' | 'deleted'; ahead?: true };

function compare(incoming: TokenRecord, local: TokenRecord, now: number): Outcome {
  const incomingOp = integerOr(incoming.lastOp, OP_CREATED);
  const localOp = integerOr(local.lastOp, OP_CREATED);
  const incomingTime = integerOr(incoming.mts, now);
  const localTime = integerOr(local.mts, now);
  const incomingDeleted = incomingOp === OP_DELETED;
  const localDeleted = localOp === OP_DELETED;
  if (!incomingDeleted && !localDeleted) {
    if (incomingTime > localTime) {
      return { winner: incoming, counted: 'modified' };
    }
    return localTime > incomingTime ? { winner: local, ahead: true } : { winner: local };
  }
  if (incomingDeleted && localDeleted) {
    // Of two deletions the older one stands.
    if (incomingTime < localTime) {
      return { winner: incoming, counted: 'modified' };
    }
    return incomingTime > localTime ? { winner: local, ahead: true } : { winner: local };
  }
  if (incomingDeleted) {
    return localOp === OP_UNDELETED && localTime >= incomingTime
      ? { winner: local, ahead: true }
      : { winner: incoming, counted: 'deleted' };
  }
  return incomingOp === OP_UNDELETED && incomingTime >= localTime
    ? { winner: incoming }
    : { winner: local, counted: 'deleted', ahead: true };
}

/**
 * A merge that also tells how many records of the result the incoming list lacks or holds in a state that loses
 * to the local one (`localAhead`): what the incoming side does not know yet. A record whose secret part cannot be
 * read is not counted: no other device could open it either.
 */
export interface DownloadMerge extends MergeResult {
  localAhead: number;
  /** The incoming records that passed every check, in their order, as they came (not normalised). */
  accepted: TokenRecord[];
}

export interface MergeOptions {
  /** The device's clock corrected by the measured server skew, ms since the epoch. */
  clock?: number;
}

/** A time further ahead of the clock than this is no clock's: the record carrying it is refused. */
export const MAX_TIME_AHEAD_MS = 24 * 60 * 60 * 1000;

/** A key as the code computation reads it: case, spaces, hyphens and apostrophes make no difference. */
const comparableKey = (key: string | undefined): string => (key ?? '').replace(/[\s'-]/g, '').toUpperCase();

/**
 * Merges records that came in (a backup, a migration, another device) with the local ones, record by record
 * on `id`. A deletion beats any later change elsewhere; only a restore at least as recent brings a record back.
 * An incoming record that does not open, carries another key than the local token of its id, or a time a day
 * ahead of the clock is left out and listed in `refused`.
 */
export function mergeTokenConfigs(
  appConfig: Constants,
  incomingRecords: unknown,
  localRecords: TokenRecord[] | null | undefined,
  options: MergeOptions = {},
): MergeResult {
  const {
    localAhead: _localAhead,
    accepted: _accepted,
    ...result
  } = mergeChecked(
    appConfig,
    incomingRecords,
    checkIncomingRecords(incomingRecords),
    localRecords ?? [],
    options,
  );
  return result;
}

/**
 * The merge of a downloaded state, counting the local records that are ahead of it. A downloaded record that does
 * not open here (no secret part, its envelope kept) never replaces a local record of its id; a new id is taken as
 * it came, so the device that can read it still finds it. A readable local record kept over such a record, or
 * over a refused one, counts as ahead: the shared state holds only a copy nobody should take.
 */
export function mergeDownloaded(
  appConfig: Constants,
  incomingRecords: unknown,
  localRecords: TokenRecord[] | null | undefined,
  options: MergeOptions = {},
): DownloadMerge {
  return mergeChecked(
    appConfig,
    incomingRecords,
    checkIncomingRecords(incomingRecords, { keepSealed: true }),
    localRecords ?? [],
    options,
  );
}

/** The checked records without those whose times lie too far ahead; those join the refused ones. */
function withoutFutureTimes(checked: CheckedRecords, clock: number): CheckedRecords {
  const limit = clock + MAX_TIME_AHEAD_MS;
  const kept: CheckedRecords = { records: [], positions: [], refused: [...checked.refused] };
  checked.records.forEach((record, index) => {
    if (record.mts > limit || record.cts > limit) {
      kept.refused.push(refusal(checked.positions[index], record, 'future'));
    } else {
      kept.records.push(record);
      kept.positions.push(checked.positions[index]);
    }
  });
  return kept;
}

function mergeChecked(
  appConfig: Constants,
  incomingRecords: unknown,
  checked: CheckedRecords,
  local: TokenRecord[],
  options: MergeOptions,
): DownloadMerge {
  const now = Date.now();
  const processed = Array.isArray(incomingRecords) ? incomingRecords.length : 0;
  const { records: incoming, positions, refused } = withoutFutureTimes(checked, options.clock ?? now);
  const accepted = [...incoming];
  if (incoming.length === 0) {
    return {
      config: local,
      processed,
      total: liveCount(local),
      added: 0,
      deleted: 0,
      modified: 0,
      refused,
      localAhead: local.filter(isReadable).length,
      accepted,
    };
  }
  const positionOf = new Map<TokenRecord, number>();
  const normalIncoming = newestPerId(
    incoming.map((record, index) => {
      const normal = normalise(appConfig, record, OP_IMPORTED, now, true);
      positionOf.set(normal, positions[index]);
      return normal;
    }),
    now,
    true,
  );
  if (local.length === 0) {
    const total = liveCount(normalIncoming);
    return {
      config: normalIncoming,
      processed,
      total,
      added: total,
      deleted: 0,
      modified: 0,
      refused,
      localAhead: 0,
      accepted,
    };
  }
  const normalLocal = newestPerId(
    local.map((record) => normalise(appConfig, record, OP_NONE, now, false)),
    now,
  );
  const localById = new Map(normalLocal.map((record) => [record.id, record]));
  const counts = { added: 0, deleted: 0, modified: 0 };
  let localAhead = 0;
  const refusedIds = new Set<unknown>();
  const config: TokenRecord[] = [];
  for (const record of normalIncoming) {
    const localRecord = localById.get(record.id);
    if (!localRecord) {
      counts[isTombstone(record) ? 'deleted' : 'added'] += 1;
      config.push(record);
      continue;
    }
    localById.delete(record.id);
    if (!isReadable(record)) {
      localAhead += isReadable(localRecord) ? 1 : 0;
      config.push(localRecord);
      continue;
    }
    // No flow edits a key: another key under a known id is a replacement, never a change.
    if (
      isReadable(localRecord) &&
      comparableKey(record.__decrypted?.key) !== comparableKey(localRecord.__decrypted?.key)
    ) {
      refused.push(refusal(positionOf.get(record) ?? 0, record, 'keyChanged'));
      refusedIds.add(record.id);
      localAhead += 1;
      config.push(localRecord);
      continue;
    }
    const { winner, counted, ahead } = compare(record, localRecord, now);
    if (counted) {
      counts[counted] += 1;
    }
    if (ahead && isReadable(winner)) {
      localAhead += 1;
    }
    config.push(winner);
  }
  for (const record of normalLocal) {
    if (localById.has(record.id)) {
      localAhead += isReadable(record) ? 1 : 0;
      config.push(record);
    }
  }
  return {
    config,
    processed,
    total: liveCount(config),
    ...counts,
    refused,
    localAhead,
    accepted: refusedIds.size > 0 ? accepted.filter((record) => !refusedIds.has(record.id)) : accepted,
  };
}
