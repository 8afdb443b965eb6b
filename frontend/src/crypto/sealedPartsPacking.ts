import { NOT_OPENED, type OpenedBatch } from './workerMessages';

/** One sealed secret part: its ciphertext (with the tag) and the IV it was sealed with. */
export interface SealedPart {
  sealed: Uint8Array;
  iv: Uint8Array;
}

/** Parts opened at once by one worker: enough to keep its crypto busy, few enough to hold little at a time. */
const OPENING_IN_FLIGHT = 256;

/** The parts in one buffer, to be moved to a worker instead of copied: see `OpeningRequest`. */
export function packParts(parts: readonly SealedPart[]): { bytes: ArrayBuffer; bounds: ArrayBuffer } {
  let size = 0;
  for (const part of parts) {
    size += part.iv.length + part.sealed.length;
  }
  const bytes = new Uint8Array(size);
  const bounds = new Uint32Array(parts.length * 2 + 1);
  let at = 0;
  parts.forEach((part, index) => {
    bounds[index * 2] = at;
    bytes.set(part.iv, at);
    at += part.iv.length;
    bounds[index * 2 + 1] = at;
    bytes.set(part.sealed, at);
    at += part.sealed.length;
  });
  bounds[parts.length * 2] = at;
  return { bytes: bytes.buffer, bounds: bounds.buffer };
}

/**
 * Opens packed parts under `key` (in a worker), handing on their texts in order, `batchSize` parts at a time, as
 * soon as each batch is open: the page reads one batch while the next is decrypted. A part that does not decrypt
 * or is not UTF-8 is marked as not opened; the others open all the same. Each plaintext's bytes are wiped once read.
 */
export async function openPacked(
  key: CryptoKey,
  packed: { bytes: ArrayBuffer; bounds: ArrayBuffer },
  batchSize: number,
  post: (batch: OpenedBatch) => void,
): Promise<void> {
  const bytes = new Uint8Array(packed.bytes);
  const bounds = new Uint32Array(packed.bounds);
  const count = (bounds.length - 1) / 2;
  const decoder = new TextDecoder('utf-8', { fatal: true });
  const texts: (string | null | undefined)[] = new Array<string | null | undefined>(count);
  let next = 0;
  let posted = 0;
  let ready = 0;
  const postReady = () => {
    while (ready < count && texts[ready] !== undefined) {
      ready += 1;
    }
    while (ready - posted >= batchSize || (ready === count && posted < count)) {
      const end = Math.min(ready, posted + batchSize);
      const lengths = new Uint32Array(end - posted);
      const batchTexts: string[] = [];
      for (let index = posted; index < end; index += 1) {
        const text = texts[index];
        lengths[index - posted] = text === null || text === undefined ? NOT_OPENED : text.length;
        if (typeof text === 'string') {
          batchTexts.push(text);
        }
        texts[index] = null;
      }
      post({ from: posted, text: batchTexts.join(''), lengths: lengths.buffer, last: end === count });
      posted = end;
    }
  };
  const openOne = async (index: number) => {
    let opened: Uint8Array | null = null;
    try {
      opened = new Uint8Array(
        await crypto.subtle.decrypt(
          { name: 'AES-GCM', iv: bytes.subarray(bounds[index * 2], bounds[index * 2 + 1]) },
          key,
          bytes.subarray(bounds[index * 2 + 1], bounds[index * 2 + 2]),
        ),
      );
      texts[index] = decoder.decode(opened);
    } catch {
      texts[index] = null;
    } finally {
      opened?.fill(0);
    }
  };
  const runner = async () => {
    while (next < count) {
      await openOne(next++);
      postReady();
    }
  };
  await Promise.all(Array.from({ length: Math.min(OPENING_IN_FLIGHT, count) }, runner));
  if (count === 0) {
    post({ from: 0, text: '', lengths: new ArrayBuffer(0), last: true });
  }
}

/** The texts of one batch, by part: null for a part that did not open. */
export function batchTexts(batch: OpenedBatch): (string | null)[] {
  const lengths = new Uint32Array(batch.lengths);
  const texts: (string | null)[] = new Array<string | null>(lengths.length);
  let at = 0;
  lengths.forEach((length, index) => {
    if (length === NOT_OPENED) {
      texts[index] = null;
      return;
    }
    texts[index] = batch.text.slice(at, at + length);
    at += length;
  });
  return texts;
}
