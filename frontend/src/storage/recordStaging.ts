import { fromBase64 } from '../crypto/index';
import type { VaultCrypto } from './fieldCipher';

/** One listed record's envelope, read: the text it was read from, its ciphertext (as text and bytes) and IV. */
export interface StagedRecord {
  envelope: string;
  sealedB64: string;
  sealed: Uint8Array<ArrayBuffer>;
  iv: Uint8Array<ArrayBuffer>;
}

/**
 * How many envelopes are read between two turns of the page's task queue (about a millisecond): the witness's
 * check goes on in steps on this thread, each of which would otherwise wait for the turn to end.
 */
const RECORDS_PER_TURN = 100;

/** A task of its own after what is queued; chained timers would be held back 4 ms each from the fifth on. */
function nextTurn(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/** Reads one envelope text; throws when it does not read. */
export function stageRecord(envelope: string, ops: Pick<VaultCrypto, 'parseEnvelope'>): StagedRecord {
  const parsed = ops.parseEnvelope(envelope);
  return {
    envelope,
    sealedB64: parsed.encryptedB64,
    sealed: fromBase64(parsed.encryptedB64),
    iv: parsed.encryptionConfig.encryptionIv,
  };
}

/**
 * The envelopes of a stored value's records, read while the key that opens them is still being derived: a large
 * vault's records then wait only for their decryption. Works a few hundred records a turn, so that what arrives
 * meanwhile (the witness's verdict) is not held up. A record whose envelope does not read, or is not reached in
 * time, is left to the read that opens it.
 */
export class RecordStaging {
  #staged = new WeakMap<object, StagedRecord>();
  #stopped = false;
  /** Settles once every envelope is read, or the staging stopped. */
  readonly done: Promise<void>;

  constructor(holders: readonly Record<string, unknown>[], ops: Pick<VaultCrypto, 'parseEnvelope'>) {
    this.done = this.#stage(holders, ops);
  }

  /** The staged form of a holder's envelope, once, and only while the holder still has that envelope. */
  take(holder: Record<string, unknown>, envelope: unknown): StagedRecord | undefined {
    const staged = this.#staged.get(holder);
    if (staged === undefined) {
      return undefined;
    }
    this.#staged.delete(holder);
    return staged.envelope === envelope ? staged : undefined;
  }

  /** The records are being opened: whatever is not staged by now is read there. */
  stop(): void {
    this.#stopped = true;
  }

  async #stage(holders: readonly Record<string, unknown>[], ops: Pick<VaultCrypto, 'parseEnvelope'>) {
    for (let start = 0; start < holders.length && !this.#stopped; start += RECORDS_PER_TURN) {
      await nextTurn();
      for (const holder of holders.slice(start, start + RECORDS_PER_TURN)) {
        if (this.#stopped) {
          return;
        }
        const envelope = holder.__encrypted;
        if (typeof envelope !== 'string') {
          continue;
        }
        try {
          this.#staged.set(holder, stageRecord(envelope, ops));
        } catch {
          // Read again, and refused, where it is opened.
        }
      }
    }
  }
}
