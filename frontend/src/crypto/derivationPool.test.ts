import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DerivationReply, DerivationRequest, WorkerReply, WorkerRequest } from './workerMessages';
import { createVaultLock } from '../session/vaultLock';
import { DerivationPool, type DerivationWorker } from './derivationPool';
import { FakeCryptoWorker } from './testing/fakeCryptoWorker';

const ITERATIONS = 1000;
const password = new TextEncoder().encode('a long enough password');
const salt = (n: number) => Uint8Array.of(n, n, n, n);

// The same 256 bits computed by the page's own crypto: the oracle for every path through the pool.
async function expectedBits(forSalt: Uint8Array<ArrayBuffer>): Promise<number[]> {
  const material = await crypto.subtle.importKey('raw', password, 'PBKDF2', false, ['deriveBits']);
  const bits = await crypto.subtle.deriveBits(
    { name: 'PBKDF2', hash: 'SHA-256', salt: forSalt, iterations: ITERATIONS },
    material,
    256,
  );
  return [...new Uint8Array(bits)];
}

/** A worker that runs the real derivation, answers when told to (or fails), and records what it was sent. */
class FakeWorker implements DerivationWorker {
  static made: FakeWorker[] = [];
  onmessage: ((event: MessageEvent<WorkerReply>) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  received: DerivationRequest[] = [];
  terminated = false;
  constructor(private readonly behaviour: 'answer' | 'refuse' | 'crash' = 'answer') {
    FakeWorker.made.push(this);
  }
  postMessage(request: WorkerRequest, transfer: Transferable[]): void {
    if (request.op !== 'pbkdf2') {
      throw new Error('only derivations here');
    }
    const message: DerivationRequest = request;
    this.received.push(message);
    expect(transfer).toEqual([message.password.buffer, message.salt.buffer]);
    if (this.behaviour === 'crash') {
      setTimeout(() => this.onerror?.(new Event('error')), 0);
      return;
    }
    void (async () => {
      const reply: DerivationReply =
        this.behaviour === 'refuse'
          ? { id: message.id, error: 'NotSupportedError' }
          : {
              id: message.id,
              bits: new Uint8Array(await expectedBits(message.salt)).buffer,
            };
      this.onmessage?.({ data: reply } as MessageEvent<WorkerReply>);
    })();
  }
  terminate(): void {
    this.terminated = true;
  }
}

afterEach(() => {
  FakeWorker.made = [];
  FakeCryptoWorker.made = [];
  vi.useRealTimers();
});

describe('DerivationPool', () => {
  const deriveOnPage = async (_bytes: Uint8Array<ArrayBuffer>, forSalt: Uint8Array<ArrayBuffer>) =>
    new Uint8Array(await expectedBits(forSalt)).buffer;

  it('runs one derivation on the page and the ones beside it in workers, with the same bits either way', async () => {
    const deriveHere = vi.fn(deriveOnPage);
    const pool = new DerivationPool({ createWorker: () => new FakeWorker(), deriveHere, size: 2 });
    const results = await Promise.all([1, 2, 3, 4].map((n) => pool.derive(password, salt(n), ITERATIONS)));
    for (const [index, bits] of results.entries()) {
      expect([...bits]).toEqual(await expectedBits(salt(index + 1)));
    }
    expect(deriveHere).toHaveBeenCalledTimes(1);
    expect(FakeWorker.made).toHaveLength(2);
    expect(FakeWorker.made.map((worker) => worker.received.length).sort()).toEqual([1, 2]);
    // A worker already running takes a lone derivation, keeping the page's crypto free...
    await pool.derive(password, salt(5), ITERATIONS);
    expect(deriveHere).toHaveBeenCalledTimes(1);
    pool.stop();
    // ...and with none running, one at a time needs no worker.
    const fresh = new DerivationPool({ createWorker: () => new FakeWorker(), deriveHere, size: 2 });
    await fresh.derive(password, salt(6), ITERATIONS);
    expect(deriveHere).toHaveBeenCalledTimes(2);
    expect(FakeWorker.made).toHaveLength(2);
  });

  it('derives on the page when no worker can be made, and tries no second worker', async () => {
    const createWorker = vi.fn(() => {
      throw new Error('no workers here');
    });
    const pool = new DerivationPool({ createWorker });
    for (let round = 0; round < 2; round += 1) {
      const [first, second] = await Promise.all([
        pool.derive(password, salt(1), ITERATIONS),
        pool.derive(password, salt(2), ITERATIONS),
      ]);
      expect([...first]).toEqual(await expectedBits(salt(1)));
      expect([...second]).toEqual(await expectedBits(salt(2)));
    }
    expect(createWorker).toHaveBeenCalledTimes(1);
  });

  it.each(['refuse', 'crash'] as const)(
    'a worker that cannot derive (%s) hands its jobs to the page, and no more workers are made',
    async (behaviour) => {
      const pool = new DerivationPool({ createWorker: () => new FakeWorker(behaviour), size: 1 });
      const bits = await Promise.all([1, 2, 3].map((n) => pool.derive(password, salt(n), ITERATIONS)));
      for (const [index, result] of bits.entries()) {
        expect([...result]).toEqual(await expectedBits(salt(index + 1)));
      }
      expect(FakeWorker.made).toHaveLength(1);
      await Promise.all([4, 5].map((n) => pool.derive(password, salt(n), ITERATIONS)));
      expect(FakeWorker.made).toHaveLength(1);
    },
  );

  it('finishes on the page, once the lock stops the workers, the derivations that waited for a busy one', async () => {
    const lock = createVaultLock();
    const pool = new DerivationPool({
      createWorker: () => new FakeCryptoWorker('answer', () => new Promise<ArrayBuffer>(() => {})),
      deriveHere: deriveOnPage,
      size: 1,
      lock,
    });
    pool.warm(1);
    // The worker and the page's crypto each take one; the third waits for the worker.
    const derived = [1, 2, 3].map((n) => pool.derive(password, salt(n), ITERATIONS));
    lock.lock();
    const bits = await Promise.all(derived);
    for (const [index, result] of bits.entries()) {
      expect([...result]).toEqual(await expectedBits(salt(index + 1)));
    }
    expect(FakeCryptoWorker.made[0].terminated).toBe(true);
  });

  it('stops workers left idle, and makes a new one when work comes again', async () => {
    const pool = new DerivationPool({ createWorker: () => new FakeWorker(), idleMs: 50 });
    const twoAtOnce = () =>
      Promise.all([pool.derive(password, salt(1), ITERATIONS), pool.derive(password, salt(2), ITERATIONS)]);
    await twoAtOnce();
    const first = FakeWorker.made[0];
    await new Promise((resolve) => setTimeout(resolve, 80));
    expect(first.terminated).toBe(true);
    await twoAtOnce();
    expect(FakeWorker.made).toHaveLength(2);
    pool.stop();
    expect(FakeWorker.made[1].terminated).toBe(true);
  });

  it('starts workers ahead of the derivations and uses those, at most its size, stopping them unused', async () => {
    const pool = new DerivationPool({ createWorker: () => new FakeWorker(), size: 2, idleMs: 50 });
    pool.warm(5);
    pool.warm();
    expect(FakeWorker.made).toHaveLength(2);
    await Promise.all([1, 2, 3].map((n) => pool.derive(password, salt(n), ITERATIONS)));
    expect(FakeWorker.made).toHaveLength(2);
    expect(FakeWorker.made.every((worker) => worker.received.length === 1)).toBe(true);
    await new Promise((resolve) => setTimeout(resolve, 80));
    expect(FakeWorker.made.every((worker) => worker.terminated)).toBe(true);
    // Warming again after the idle stop starts new ones, and those stop unused too.
    pool.warm(1);
    expect(FakeWorker.made).toHaveLength(3);
    await new Promise((resolve) => setTimeout(resolve, 80));
    expect(FakeWorker.made[2].terminated).toBe(true);
  });

  it("moves its own copies to a worker and leaves the caller's bytes alone", async () => {
    const pool = new DerivationPool({ createWorker: () => new FakeWorker() });
    const caller = new Uint8Array(password);
    await Promise.all([pool.derive(caller, salt(1), ITERATIONS), pool.derive(caller, salt(2), ITERATIONS)]);
    const sent = FakeWorker.made[0].received[0];
    expect(sent.password.buffer).not.toBe(caller.buffer);
    expect([...caller]).toEqual([...password]);
    pool.stop();
  });
});
