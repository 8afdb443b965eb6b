// The confirmation text of a backup import: what the merge computed beforehand will add, change, move to the trash
// and leave out, and which records are left out and why.
import { translate, translateWithArgs } from '../../i18n/index';
import type { MergeResult, RefusalReason, RefusedRecord } from '../../tokens/index';

const REASON_KEYS: Record<RefusalReason, string> = {
  notRecord: 'io.leftOutNotRecord',
  noId: 'io.leftOutNoId',
  noSecret: 'io.leftOutNoSecret',
  invalidSecret: 'io.leftOutInvalidSecret',
  noEnvelope: 'io.leftOutNoSecret',
  keyChanged: 'io.leftOutKeyChanged',
  future: 'io.leftOutFuture',
};

/** A left-out record by its name when it opened (the arguments are escaped), and its place in the file. */
function leftOutLine(record: RefusedRecord, position: number): string {
  const reason = translate(REASON_KEYS[record.reason]);
  return record.name
    ? translateWithArgs('io.importLeftOutNamed', [record.name, String(position), reason])
    : translateWithArgs('io.importLeftOutNumber', [String(position), reason]);
}

/**
 * `positions` maps a place in the list that was merged to the record's place in the file: the records that did not
 * open were taken out before the merge.
 */
export function importPreviewText(
  found: number,
  unreadable: number,
  result: MergeResult,
  positions: readonly number[],
): string {
  const paragraphs = [translateWithArgs('io.importConfirmWithCount', [String(found)])];
  paragraphs.push(
    `<p>${translateWithArgs(
      'io.importPreview',
      [result.added, result.modified, result.deleted, result.refused.length].map(String),
    )}</p>`,
  );
  if (unreadable > 0) {
    paragraphs.push(`<p>${translateWithArgs('io.importUnreadableRecords', [String(unreadable)])}</p>`);
  }
  if (result.refused.length > 0) {
    const items = result.refused.map(
      (record) => `<li>${leftOutLine(record, positions[record.position - 1] ?? record.position)}</li>`,
    );
    paragraphs.push(`<ul>${items.join('')}</ul>`);
  }
  return paragraphs.join('');
}
