import { afterEach, describe, expect, it, vi } from 'vitest';
import { utf8Encode } from '../crypto/index';
import {
  decryptValue,
  defaultVaultCrypto,
  encryptValue,
  inBatches,
  RECORDS_IN_FLIGHT,
  type VaultCrypto,
} from './fieldCipher';

const PASSWORD = utf8Encode('correct horse battery');

/** The real operations, counting the record operations in flight at once. */
function countingCrypto() {
  const flight = { now: 0, most: 0, total: 0 };
  const counted =
    <A extends unknown[], R>(operation: (...args: A) => Promise<R>) =>
    async (...args: A): Promise<R> => {
      flight.now += 1;
      flight.total += 1;
      flight.most = Math.max(flight.most, flight.now);
      try {
        return await operation(...args);
      } finally {
        flight.now -= 1;
      }
    };
  const ops: VaultCrypto = {
    ...defaultVaultCrypto,
    sealSecretPart: counted(defaultVaultCrypto.sealSecretPart),
    decryptSecretPart: counted(defaultVaultCrypto.decryptSecretPart),
  };
  return { ops, flight };
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe('record operations in flight', () => {
  it('seals and opens a large vault a bounded batch at a time, every record once', async () => {
    const count = RECORDS_IN_FLIGHT * 3 + 7;
    const config = Array.from({ length: count }, (_, n) => ({ id: n, __decrypted: { name: `n${n}` } }));
    const sealing = countingCrypto();
    const stored = (await encryptValue({ config, __decrypted: {} }, 'secrets', PASSWORD, sealing.ops)) as {
      config: Record<string, unknown>[];
    };
    // The value's own secret part is sealed before its records.
    expect(sealing.flight.total).toBe(count + 1);
    expect(sealing.flight.most).toBe(RECORDS_IN_FLIGHT);
    expect(
      stored.config.every((record) => typeof record.__encrypted === 'string' && !('__decrypted' in record)),
    ).toBe(true);

    const opening = countingCrypto();
    const read = (await decryptValue(stored, 'secrets', true, PASSWORD, opening.ops)) as {
      config: { __decrypted: { name: string } }[];
    };
    expect(opening.flight.total).toBe(count + 1);
    expect(opening.flight.most).toBe(RECORDS_IN_FLIGHT);
    expect(read.config.map((record) => record.__decrypted.name)).toEqual(
      config.map((record) => record.__decrypted.name),
    );
  });

  it('reads a value it does not own into a copy, and an owned one in place', async () => {
    const stored = await encryptValue(
      { config: [{ id: 1, __decrypted: { name: 'a' } }] },
      'secrets',
      PASSWORD,
    );
    const frozen = JSON.stringify(stored);
    const copy = await decryptValue(stored, 'secrets', true, PASSWORD);
    expect(JSON.stringify(stored)).toBe(frozen);
    const inPlace = await decryptValue(stored, 'secrets', true, PASSWORD, defaultVaultCrypto, true);
    expect(inPlace).toBe(stored);
    expect(inPlace).toEqual(copy);
  });

  it('stops at the first failing batch: no later batch starts', async () => {
    const started: number[] = [];
    const work = async (item: number) => {
      started.push(item);
      if (item === 3) {
        throw new Error('refused');
      }
    };
    await expect(inBatches([0, 1, 2, 3, 4, 5, 6, 7, 8], 4, work)).rejects.toThrow('refused');
    expect(started).toEqual([0, 1, 2, 3]);
  });
});

describe('sealing while the password derivation runs', () => {
  /** The real operations, with the end of the derivation held until `release`. */
  function heldDerivation(fails = false) {
    let release!: () => void;
    const released = new Promise<void>((resolve) => (release = resolve));
    const seen = { sealedBeforeEnd: 0, ended: false };
    const ops: VaultCrypto = {
      ...defaultVaultCrypto,
      beginEncryptionConfig: async (password) => {
        const pending = await defaultVaultCrypto.beginEncryptionConfig(password);
        const complete = released.then(async () => {
          seen.ended = true;
          if (fails) {
            throw new Error('derivation failed');
          }
          return pending.complete;
        });
        return { ...pending, complete };
      },
      sealSecretPart: (value, key, iv) => {
        if (!seen.ended) {
          seen.sealedBeforeEnd += 1;
        }
        return defaultVaultCrypto.sealSecretPart(value, key, iv);
      },
    };
    return { ops, seen, release };
  }

  const value = () => ({
    __decrypted: { own: 'part' },
    config: Array.from({ length: 5 }, (_, n) => ({ id: n, __decrypted: { name: `n${n}` } })),
  });

  it('seals every part before the derivation ends, and the envelopes open with the password', async () => {
    const { ops, seen, release } = heldDerivation();
    const storing = encryptValue(value(), 'secrets', PASSWORD, ops);
    await vi.waitFor(() => expect(seen.sealedBeforeEnd).toBe(6));
    release();
    const stored = (await storing) as Record<string, unknown>;
    expect(Object.keys(stored)).toEqual(['config', '__encryptionConfig', '__encrypted']);
    const read = (await decryptValue(stored, 'secrets', true, PASSWORD)) as ReturnType<typeof value>;
    expect(read.__decrypted).toEqual({ own: 'part' });
    expect(read.config.map((record) => record.__decrypted.name)).toEqual(['n0', 'n1', 'n2', 'n3', 'n4']);
  });

  it('fails as a whole when the derivation fails, the value left as it was', async () => {
    const { ops, release } = heldDerivation(true);
    const original = value();
    const storing = encryptValue(original, 'secrets', PASSWORD, ops);
    release();
    await expect(storing).rejects.toThrow('derivation failed');
    expect(original).toEqual(value());
  });
});
