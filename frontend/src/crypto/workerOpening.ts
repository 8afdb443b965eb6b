import { derivationPool, type DerivationPool } from './derivationPool';
import { batchTexts, packParts, type SealedPart } from './sealedPartsPacking';

/** Below this many parts the trips to the workers and back cost more than the page's own opening. */
export const MIN_PARTS_FOR_WORKERS = 256;

/**
 * Opens sealed parts under `key` in the crypto workers that are free, in about equal shares, handing each opened
 * part's text to `opened` by its index as its batch arrives. Answers, in order, the indices of the parts left for
 * the caller to open itself: those a worker could not open (the page's own opening has the last word on what is
 * damaged) and those no worker answered (a worker that failed or was stopped midway). Null, at once: no worker is
 * free, or too few parts for workers to pay; the caller opens them all.
 */
export function openInWorkers(
  key: CryptoKey,
  parts: readonly SealedPart[],
  opened: (index: number, text: string) => void,
  pool: Pick<DerivationPool, 'openers' | 'open'> = derivationPool,
): Promise<number[]> | null {
  const workers = Math.min(pool.openers(), Math.floor(parts.length / MIN_PARTS_FOR_WORKERS));
  if (workers < 1) {
    return null;
  }
  const share = Math.ceil(parts.length / workers);
  const shares = Array.from({ length: workers }, (_, index) => async (): Promise<number[]> => {
    const start = index * share;
    const end = Math.min(parts.length, start + share);
    const answered = new Uint8Array(end - start);
    await pool.open(key, packParts(parts.slice(start, end)), (batch) => {
      batchTexts(batch).forEach((text, offset) => {
        if (text !== null) {
          answered[batch.from + offset] = 1;
          opened(start + batch.from + offset, text);
        }
      });
    });
    const left: number[] = [];
    answered.forEach((done, offset) => {
      if (!done) {
        left.push(start + offset);
      }
    });
    return left;
  });
  return Promise.all(shares.map((run) => run())).then((lefts) => lefts.flat());
}
