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
 * How long one turn reads envelopes before the page's task queue has its turn: the witness's check goes on in
 * steps on this thread, each of which waits for the turn to end. Long enough that a large vault's envelopes are
 * read while the key is derived: turns of a fixed hundred envelopes spent more time between turns than in them.
 */
const STAGING_TURN_MS = 2;
/** Envelopes read between two looks at the clock. */
const READS_PER_LOOK = 16;

/**
 * Turns of the page's task queue, each a task of its own after what is queued, on one channel for all of them:
 * chained timers would be held back 4 ms each from the fifth on, and WebKit makes a channel slowly.
 */
class Turns {
  readonly #channel = new MessageChannel();
  #resume: (() => void) | null = null;

  constructor() {
    this.#channel.port1.onmessage = () => {
      const resume = this.#resume;
      this.#resume = null;
      resume?.();
    };
  }

  next(): Promise<void> {
    return new Promise((resolve) => {
      this.#resume = resolve;
      this.#channel.port2.postMessage(null);
    });
  }

  close(): void {
    this.#channel.port1.close();
    this.#channel.port2.close();
  }
}

/** The clock a staging's turns are timed by, and how it waits for the next turn (tests). */
export interface StagingTiming {
  now?: () => number;
  nextTurn?: () => Promise<void>;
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
 * vault's records then wait only for their decryption. Works in turns of a few milliseconds, so that what arrives
 * meanwhile (the witness's verdict) is not held up long. A record whose envelope does not read, or is not reached in
 * time, is left to the read that opens it.
 */
export class RecordStaging {
  #staged = new WeakMap<object, StagedRecord>();
  #stopped = false;
  /** Settles once every envelope is read, or the staging stopped. */
  readonly done: Promise<void>;

  constructor(
    holders: readonly Record<string, unknown>[],
    ops: Pick<VaultCrypto, 'parseEnvelope'>,
    timing: StagingTiming = {},
  ) {
    this.done = this.#stage(holders, ops, timing);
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

  async #stage(
    holders: readonly Record<string, unknown>[],
    ops: Pick<VaultCrypto, 'parseEnvelope'>,
    { now = () => performance.now(), nextTurn }: StagingTiming,
  ): Promise<void> {
    const turns = new Turns();
    const waitForTurn = nextTurn ?? (() => turns.next());
    try {
      let next = 0;
      while (next < holders.length && !this.#stopped) {
        await waitForTurn();
        next = this.#stageTurn(holders, next, ops, now, now() + STAGING_TURN_MS);
      }
    } finally {
      turns.close();
    }
  }

  /** Reads envelopes from `from` on until the turn's time is up; answers where the next turn goes on. */
  #stageTurn(
    holders: readonly Record<string, unknown>[],
    from: number,
    ops: Pick<VaultCrypto, 'parseEnvelope'>,
    now: () => number,
    turnEnds: number,
  ): number {
    let next = from;
    while (next < holders.length && !this.#stopped) {
      this.#stageOne(holders[next], ops);
      next += 1;
      if ((next - from) % READS_PER_LOOK === 0 && now() >= turnEnds) {
        break;
      }
    }
    return next;
  }

  #stageOne(holder: Record<string, unknown>, ops: Pick<VaultCrypto, 'parseEnvelope'>): void {
    const envelope = holder.__encrypted;
    if (typeof envelope !== 'string') {
      return;
    }
    try {
      this.#staged.set(holder, stageRecord(envelope, ops));
    } catch {
      // Read again, and refused, where it is opened.
    }
  }
}
