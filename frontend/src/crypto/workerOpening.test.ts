import { afterEach, describe, expect, it } from 'vitest';
import { createVaultLock } from '../session/vaultLock';
import { DerivationPool } from './derivationPool';
import { FakeCryptoWorker, type FakeBehaviour } from './testing/fakeCryptoWorker';
import type { SealedPart } from './sealedPartsPacking';
import { MIN_PARTS_FOR_WORKERS, openInWorkers } from './workerOpening';

const COUNT = 700;
const DAMAGED = 333;
const NOT_UTF8 = 650;
// Not ASCII: a text's length in UTF-16 units is not its length in bytes.
const textOf = (index: number) => JSON.stringify({ name: `Zürich ${index} ✓`, key: 'JBSWY3DPEHPK3PXP' });

async function sealedVault(count = COUNT): Promise<{ key: CryptoKey; parts: SealedPart[] }> {
  const key = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, [
    'encrypt',
    'decrypt',
  ]);
  const parts = await Promise.all(
    Array.from({ length: count }, async (_, index) => {
      const iv = crypto.getRandomValues(new Uint8Array(12));
      const plain = index === NOT_UTF8 ? Uint8Array.of(0xff, 0xfe) : new TextEncoder().encode(textOf(index));
      const sealed = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, key, plain));
      if (index === DAMAGED) {
        sealed[3] ^= 1;
      }
      return { sealed, iv };
    }),
  );
  return { key, parts };
}

function poolOf(behaviours: FakeBehaviour[], lock = createVaultLock()) {
  let made = 0;
  const pool = new DerivationPool({
    createWorker: () => new FakeCryptoWorker(behaviours[made++] ?? 'answer'),
    size: behaviours.length,
    lock,
  });
  pool.warm(behaviours.length);
  return { pool, lock };
}

/** The texts the workers opened, by index, and the indices they left. */
async function openAll(pool: DerivationPool, key: CryptoKey, parts: SealedPart[]) {
  const texts = new Map<number, string>();
  const opening = openInWorkers(
    key,
    parts,
    (index, text) => {
      expect(texts.has(index)).toBe(false);
      texts.set(index, text);
    },
    pool,
  );
  return { texts, left: opening ? await opening : null };
}

const indices = (count: number) => Array.from({ length: count }, (_, index) => index);

afterEach(() => {
  FakeCryptoWorker.made = [];
});

describe('opening sealed parts in the crypto workers', () => {
  it('splits the parts in equal shares over the free workers and hands back every text at its own index', async () => {
    const { key, parts } = await sealedVault();
    const { pool } = poolOf(['answer', 'answer']);
    const { texts, left } = await openAll(pool, key, parts);
    expect(FakeCryptoWorker.made.map((worker) => worker.received.length)).toEqual([1, 1]);
    const shares = FakeCryptoWorker.made.map(
      (worker) => (new Uint32Array((worker.received[0] as { bounds: ArrayBuffer }).bounds).length - 1) / 2,
    );
    expect(shares).toEqual([COUNT / 2, COUNT / 2]);
    for (const [index, worker] of FakeCryptoWorker.made.entries()) {
      const request = worker.received[0] as { key: CryptoKey; bytes: ArrayBuffer; bounds: ArrayBuffer };
      // The key itself, not its bytes; the buffers moved, not copied.
      expect(request.key, `worker ${index}`).toBe(key);
      expect(worker.transferred[0]).toEqual([request.bytes, request.bounds]);
    }
    // The parts that did not open are left to the page, whose opening decides what is damaged.
    expect(left).toEqual([DAMAGED, NOT_UTF8]);
    expect(texts.size).toBe(COUNT - 2);
    for (const [index, text] of texts) {
      expect(text, `part ${index}`).toBe(textOf(index));
    }
    // The workers are free again for the next job.
    expect(pool.openers()).toBe(2);
  });

  it.each([
    ['fails after its first batch', ['answer', 'crash midway'], 1],
    ['refuses the job', ['refuse', 'answer'], 0],
    ['fails as a script', ['answer', 'crash'], 1],
    ['cannot read the request', ['unreadable', 'answer'], 0],
  ] as const)(
    'leaves to the page exactly the parts a worker that %s did not answer',
    async (_, behaviours, failing) => {
      const { key, parts } = await sealedVault();
      const { pool } = poolOf([...behaviours]);
      const { texts, left } = await openAll(pool, key, parts);
      const share = COUNT / 2;
      const failedShare = indices(share).map((offset) => failing * share + offset);
      expect(failedShare.filter((index) => texts.has(index)).length).toBeLessThan(share);
      // Every part either opened, rightly, or left to the page, once; and the page is left the rest in order.
      expect(left).toEqual(indices(COUNT).filter((index) => !texts.has(index)));
      expect(left).toEqual(expect.arrayContaining([DAMAGED, NOT_UTF8]));
      for (const [index, text] of texts) {
        expect(text).toBe(textOf(index));
      }
      // No further opening goes to the workers; the page takes them all.
      expect(pool.openers()).toBe(0);
    },
  );

  it('gives the page every part when no worker is free, and a small vault whatever the workers', async () => {
    const { key, parts } = await sealedVault(MIN_PARTS_FOR_WORKERS - 1);
    const { pool } = poolOf(['answer', 'answer']);
    expect(openInWorkers(key, parts, () => undefined, pool)).toBeNull();
    const none = new DerivationPool({
      createWorker: () => {
        throw new Error('no workers here');
      },
    });
    none.warm(2);
    expect(openInWorkers(key, [...parts, ...parts], () => undefined, none)).toBeNull();
    expect(FakeCryptoWorker.made.every((worker) => worker.received.length === 0)).toBe(true);
  });

  it('stops the workers on the lock, key and texts with them, and leaves the unanswered parts to the page', async () => {
    const { key, parts } = await sealedVault();
    const { pool, lock } = poolOf(['hold', 'hold']);
    const texts = new Map<number, string>();
    const opening = openInWorkers(key, parts, (index, text) => texts.set(index, text), pool);
    expect(FakeCryptoWorker.made.map((worker) => worker.received.length)).toEqual([1, 1]);
    lock.lock();
    expect(FakeCryptoWorker.made.every((worker) => worker.terminated)).toBe(true);
    expect(await opening).toEqual(indices(COUNT));
    FakeCryptoWorker.made.forEach((worker) => worker.release());
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(texts.size).toBe(0);
    expect(pool.openers()).toBe(0);
  });
});
