import { vaultLock, type VaultLock } from '../session/vaultLock';
import CryptoWorker from './crypto.worker?worker';
import {
  UNREAD_REQUEST,
  type DerivationRequest,
  type OpenedBatch,
  type OpeningRequest,
  type WorkerReply,
  type WorkerRequest,
} from './workerMessages';

/** The part of a worker the pool uses; tests hand in their own. */
export interface DerivationWorker {
  postMessage(message: WorkerRequest, transfer: Transferable[]): void;
  onmessage: ((event: MessageEvent<WorkerReply>) => void) | null;
  onerror: ((event: unknown) => void) | null;
  onmessageerror?: ((event: unknown) => void) | null;
  terminate(): void;
}

export interface DerivationPoolOptions {
  /** Makes a worker; throws or answers null where the page cannot have one. */
  createWorker?: () => DerivationWorker | null;
  /** The derivation on the page's own crypto, for when no worker can run it. */
  deriveHere?: (
    password: Uint8Array<ArrayBuffer>,
    salt: Uint8Array<ArrayBuffer>,
    iterations: number,
  ) => Promise<ArrayBuffer>;
  size?: number;
  /** Workers left idle this long are stopped: they hold memory, and an unlock or a save needs them only briefly. */
  idleMs?: number;
  /** Its locked event stops every worker, which takes whatever key or text it still held with it. */
  lock?: Pick<VaultLock, 'onLocked'>;
}

interface Job {
  request: DerivationRequest;
  resolve: (bits: Uint8Array<ArrayBuffer>) => void;
  reject: (error: Error) => void;
}

/** An opening handed to one worker: its batches go to `opened`, and `ended` is called once no more can come. */
interface OpeningJob {
  request: OpeningRequest;
  opened: (batch: OpenedBatch) => void;
  ended: () => void;
}

interface Slot {
  worker: DerivationWorker;
  job: Job | null;
  opening: OpeningJob | null;
  idleTimer: ReturnType<typeof setTimeout> | undefined;
}

async function deriveOnPage(
  password: Uint8Array<ArrayBuffer>,
  salt: Uint8Array<ArrayBuffer>,
  iterations: number,
): Promise<ArrayBuffer> {
  const material = await crypto.subtle.importKey('raw', password, 'PBKDF2', false, ['deriveBits']);
  return crypto.subtle.deriveBits({ name: 'PBKDF2', hash: 'SHA-256', salt, iterations }, material, 256);
}

function createBrowserWorker(): DerivationWorker | null {
  return typeof Worker === 'function' ? (new CryptoWorker() as unknown as DerivationWorker) : null;
}

/**
 * Runs independent PBKDF2 derivations side by side (the three of an unlock, the two of a save): in workers already
 * running when there are any, else one on the page's own crypto and the others in a few dedicated workers, which
 * WebKit runs in parallel with it. Without workers, or once one has failed, every derivation runs on the page: the
 * result is the same 256 bits either way. Its workers, once free, also open a large vault's records (`open`).
 */
export class DerivationPool {
  #slots: Slot[] = [];
  #waiting: Job[] = [];
  #nextId = 1;
  #workersFailed = false;
  // Set once a worker could not take an opening (a key the engine cannot hand over): openings stay on the page.
  #openingFailed = false;
  // Derivations running on the page's own crypto.
  #onPage = 0;
  readonly #createWorker: () => DerivationWorker | null;
  readonly #deriveHere: NonNullable<DerivationPoolOptions['deriveHere']>;
  readonly #size: number;
  readonly #idleMs: number;

  constructor(options: DerivationPoolOptions = {}) {
    this.#createWorker = options.createWorker ?? createBrowserWorker;
    this.#deriveHere = options.deriveHere ?? deriveOnPage;
    this.#size = options.size ?? 3;
    this.#idleMs = options.idleMs ?? 30000;
    options.lock?.onLocked(() => this.stop());
  }

  /** 256 PBKDF2-HMAC-SHA256 bits. The password copy handed over is wiped by whoever used it. */
  derive(password: Uint8Array, salt: Uint8Array, iterations: number): Promise<Uint8Array<ArrayBuffer>> {
    const request: DerivationRequest = {
      op: 'pbkdf2',
      id: this.#nextId++,
      password: new Uint8Array(password),
      salt: new Uint8Array(salt),
      iterations,
    };
    return new Promise((resolve, reject) => {
      const job = { request, resolve, reject };
      // A worker that is already running takes it: in WebKit a derivation on the page holds up every other crypto
      // operation of the page (the list's opening waited on one). Else the page's own crypto takes one derivation
      // at a time, at once, and workers the ones beside it.
      const ready = this.#workersFailed ? undefined : this.#slots.find(idle);
      if (ready) {
        this.#start(ready, job);
        return;
      }
      if (this.#onPage === 0) {
        void this.#runHere(job);
        return;
      }
      const slot = this.#freeSlot();
      if (slot) {
        this.#start(slot, job);
      } else if (this.#slots.length === 0) {
        void this.#runHere(job);
      } else {
        this.#waiting.push(job);
      }
    });
  }

  /**
   * Has `count` workers ready for derivations about to come (a password being typed): a worker takes longer to
   * start than the derivation it runs. Unused, they stop after the idle time like any other.
   */
  warm(count = this.#size - 1): void {
    while (this.#slots.length < Math.min(count, this.#size) && this.#addSlot()) {
      // one more started
    }
    for (const slot of this.#slots) {
      if (idle(slot)) {
        this.#idleFrom(slot);
      }
    }
  }

  /** How many workers are running and free to open records now; none are started for it. */
  openers(): number {
    return this.#workersFailed || this.#openingFailed ? 0 : this.#slots.filter(idle).length;
  }

  /**
   * Opens packed sealed parts under `key` in a free worker, which takes the buffers (the page keeps no copy). The
   * batches come to `opened` as they open; the promise settles once no more can come: every part answered,
   * or no worker free, or one that failed or was stopped. The parts not answered are the caller's to open.
   */
  open(
    key: CryptoKey,
    packed: { bytes: ArrayBuffer; bounds: ArrayBuffer },
    opened: (batch: OpenedBatch) => void,
  ): Promise<void> {
    const slot = this.openers() > 0 ? this.#slots.find(idle) : undefined;
    if (!slot) {
      return Promise.resolve();
    }
    return new Promise((ended) => {
      const request: OpeningRequest = { op: 'open', id: this.#nextId++, key, ...packed };
      clearTimeout(slot.idleTimer);
      slot.opening = { request, opened, ended };
      try {
        slot.worker.postMessage(request, [packed.bytes, packed.bounds]);
      } catch {
        this.#openingFailed = true;
        this.#endOpening(slot);
      }
    });
  }

  /** Stops every worker (a locked vault needs none); pending work finishes on the page. */
  stop(): void {
    for (const slot of this.#slots) {
      this.#retire(slot);
    }
    // No worker is left to take the ones waiting for a busy worker.
    for (const waiting of this.#waiting.splice(0)) {
      void this.#runHere(waiting);
    }
  }

  #freeSlot(): Slot | null {
    const free = this.#slots.find(idle);
    if (free) {
      return free;
    }
    return this.#slots.length < this.#size ? this.#addSlot() : null;
  }

  #addSlot(): Slot | null {
    if (this.#workersFailed) {
      return null;
    }
    let worker: DerivationWorker | null = null;
    try {
      worker = this.#createWorker();
    } catch {
      worker = null;
    }
    if (!worker) {
      this.#workersFailed = true;
      return null;
    }
    const slot: Slot = { worker, job: null, opening: null, idleTimer: undefined };
    worker.onmessage = ({ data }) => this.#finished(slot, data);
    worker.onerror = () => this.#failed(slot);
    // An answer that cannot be read: whatever the worker was doing is lost.
    worker.onmessageerror = () => this.#failed(slot);
    this.#slots.push(slot);
    return slot;
  }

  #start(slot: Slot, job: Job): void {
    clearTimeout(slot.idleTimer);
    slot.job = job;
    const { password, salt } = job.request;
    // The page keeps no copy: the buffers move to the worker.
    const sent: DerivationRequest = {
      ...job.request,
      password: new Uint8Array(password),
      salt: new Uint8Array(salt),
    };
    try {
      slot.worker.postMessage(sent, [sent.password.buffer, sent.salt.buffer]);
    } catch {
      this.#failed(slot);
    }
  }

  #finished(slot: Slot, answer: WorkerReply): void {
    const opening = slot.opening;
    // A request the worker could not read is answered without its id: it can only be the one it was given.
    const reply =
      answer.id === UNREAD_REQUEST
        ? { ...answer, id: opening?.request.id ?? slot.job?.request.id ?? 0 }
        : answer;
    if (opening && reply.id === opening.request.id) {
      if ('opened' in reply) {
        opening.opened(reply.opened);
        if (reply.opened.last) {
          this.#endOpening(slot);
        }
      } else {
        this.#openingFailed = true;
        this.#endOpening(slot);
      }
      return;
    }
    const job = slot.job;
    if (!job || reply.id !== job.request.id) {
      return;
    }
    slot.job = null;
    if ('bits' in reply) {
      job.request.password.fill(0);
      job.resolve(new Uint8Array(reply.bits));
    } else {
      // The worker could not derive (an engine without PBKDF2 in workers): the page tries itself.
      this.#workersFailed = true;
      void this.#runHere(job);
    }
    this.#next(slot);
  }

  #endOpening(slot: Slot): void {
    const opening = slot.opening;
    slot.opening = null;
    opening?.ended();
    if (this.#slots.includes(slot)) {
      this.#next(slot);
    }
  }

  #next(slot: Slot): void {
    const job = this.#waiting.shift();
    if (job && !this.#workersFailed) {
      this.#start(slot, job);
      return;
    }
    if (job) {
      void this.#runHere(job);
    }
    this.#idleFrom(slot);
  }

  #idleFrom(slot: Slot): void {
    clearTimeout(slot.idleTimer);
    slot.idleTimer = setTimeout(() => this.#retire(slot), this.#idleMs);
  }

  /** A worker that broke: its job and all waiting ones move to the page, and no new worker is made. */
  #failed(slot: Slot): void {
    this.#workersFailed = true;
    this.#retire(slot);
    for (const waiting of this.#waiting.splice(0)) {
      void this.#runHere(waiting);
    }
  }

  #retire(slot: Slot): void {
    clearTimeout(slot.idleTimer);
    slot.worker.onmessage = null;
    slot.worker.onerror = null;
    slot.worker.onmessageerror = null;
    slot.worker.terminate();
    this.#slots = this.#slots.filter((other) => other !== slot);
    const job = slot.job;
    slot.job = null;
    if (job) {
      void this.#runHere(job);
    }
    const opening = slot.opening;
    slot.opening = null;
    opening?.ended();
  }

  async #runHere(job: Job): Promise<void> {
    const { password, salt, iterations } = job.request;
    this.#onPage += 1;
    try {
      job.resolve(new Uint8Array(await this.#deriveHere(password, salt, iterations)));
    } catch (error) {
      job.reject(error instanceof Error ? error : new Error(String(error)));
    } finally {
      this.#onPage -= 1;
      password.fill(0);
    }
  }
}

const idle = (slot: Slot): boolean => slot.job === null && slot.opening === null;

export const derivationPool = new DerivationPool({ lock: vaultLock });

/** Readies the workers of an unlock's derivations while its password is typed. */
export const warmDerivations = (): void => derivationPool.warm();
