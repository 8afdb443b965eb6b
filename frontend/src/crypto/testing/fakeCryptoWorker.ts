import type { DerivationWorker } from '../derivationPool';
import { openPacked } from '../sealedPartsPacking';
import { UNREAD_REQUEST, type OpeningRequest, type WorkerReply, type WorkerRequest } from '../workerMessages';

/**
 * How a fake worker behaves: answers as the real one does (`answer`), refuses every job (`refuse`), fails as a
 * script (`crash`), answers the first batch of an opening and then fails (`crash midway`), keeps an opening
 * until `release` is called (`hold`), opens under a key of its own, so that no part opens (`wrong key`), or
 * cannot read what it is sent (`unreadable`).
 */
export type FakeBehaviour =
  'answer' | 'refuse' | 'crash' | 'crash midway' | 'hold' | 'wrong key' | 'unreadable';

/** A crypto worker in the test's own thread: it runs the worker's real opening, and records what it was sent. */
export class FakeCryptoWorker implements DerivationWorker {
  static made: FakeCryptoWorker[] = [];
  onmessage: ((event: MessageEvent<WorkerReply>) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  received: WorkerRequest[] = [];
  transferred: Transferable[][] = [];
  terminated = false;
  #held: (() => void) | null = null;

  constructor(
    private readonly behaviour: FakeBehaviour = 'answer',
    private readonly derive: (request: WorkerRequest & { op: 'pbkdf2' }) => Promise<ArrayBuffer> = () =>
      Promise.reject(new Error('no derivation here')),
    private readonly batchSize = 64,
  ) {
    FakeCryptoWorker.made.push(this);
  }

  postMessage(message: WorkerRequest, transfer: Transferable[]): void {
    this.received.push(message);
    this.transferred.push(transfer);
    if (this.behaviour === 'crash') {
      setTimeout(() => this.onerror?.(new Event('error')), 0);
      return;
    }
    if (this.behaviour === 'unreadable') {
      setTimeout(() => this.#reply({ id: UNREAD_REQUEST, error: 'DataCloneError' }), 0);
      return;
    }
    if (this.behaviour === 'refuse') {
      setTimeout(() => this.#reply({ id: message.id, error: 'NotSupportedError' }), 0);
      return;
    }
    void (message.op === 'open' ? this.#open(message) : this.#derive(message));
  }

  /** Lets a held opening go on. */
  release(): void {
    this.#held?.();
  }

  terminate(): void {
    this.terminated = true;
  }

  async #derive(message: WorkerRequest & { op: 'pbkdf2' }): Promise<void> {
    this.#reply({ id: message.id, bits: await this.derive(message) });
  }

  async #open(message: OpeningRequest): Promise<void> {
    if (this.behaviour === 'hold') {
      await new Promise<void>((resolve) => (this.#held = resolve));
    }
    const key =
      this.behaviour === 'wrong key'
        ? await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['decrypt'])
        : message.key;
    let batches = 0;
    await openPacked(key, message, this.batchSize, (opened) => {
      batches += 1;
      if (this.behaviour === 'crash midway' && batches > 1) {
        return;
      }
      this.#reply({ id: message.id, opened });
      if (this.behaviour === 'crash midway') {
        setTimeout(() => this.onerror?.(new Event('error')), 0);
      }
    });
  }

  #reply(reply: WorkerReply): void {
    if (!this.terminated) {
      this.onmessage?.({ data: reply } as MessageEvent<WorkerReply>);
    }
  }
}
