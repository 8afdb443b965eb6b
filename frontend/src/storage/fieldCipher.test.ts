import { afterEach, describe, expect, it, vi } from 'vitest';
import { generateDataKey, utf8Encode } from '../crypto/index';
import {
  decryptValue,
  defaultVaultCrypto,
  encryptValue,
  inBatches,
  inFlight,
  RECORDS_IN_FLIGHT,
  type VaultCrypto,
} from './fieldCipher';
import { SealedRecords } from './sealedRecords';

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
    openSecretPart: counted(defaultVaultCrypto.openSecretPart),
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
    // The value's own secret part and every record's.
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

describe('records opened in flight', () => {
  it('starts the next as soon as one ends, never more than the limit at once', async () => {
    const ends = new Map<number, () => void>();
    const running = new Set<number>();
    let most = 0;
    const work = (item: number) =>
      new Promise<void>((resolve) => {
        running.add(item);
        most = Math.max(most, running.size);
        ends.set(item, () => {
          running.delete(item);
          resolve();
        });
      });
    const done = inFlight([0, 1, 2, 3, 4, 5], 3, work);
    expect([...running]).toEqual([0, 1, 2]);
    // One slow record does not hold up the others: item 3 starts while 0 and 2 still run.
    ends.get(1)!();
    await vi.waitFor(() => expect([...running]).toEqual([0, 2, 3]));
    for (const item of [0, 2, 3, 4, 5]) {
      await vi.waitFor(() => expect(ends.has(item)).toBe(true));
      ends.get(item)!();
    }
    await done;
    expect(most).toBe(3);
  });

  it('rejects with the first failure and starts nothing after it', async () => {
    const started: number[] = [];
    let failNow: (error: Error) => void = () => undefined;
    let endFirst: () => void = () => undefined;
    const work = (item: number) => {
      started.push(item);
      return item === 1
        ? new Promise<void>((_, reject) => (failNow = reject))
        : new Promise<void>((resolve) => (endFirst = resolve));
    };
    const done = inFlight([0, 1, 2, 3, 4], 2, work);
    failNow(new Error('refused'));
    await expect(done).rejects.toThrow('refused');
    // The record still running when the failure came ends without another starting after it.
    endFirst();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(started).toEqual([0, 1]);
  });
});

describe('an encrypted write', () => {
  it('hands its derivation over before it copies the value, and takes the value as it was at the call', async () => {
    const order: string[] = [];
    const ops: VaultCrypto = {
      ...defaultVaultCrypto,
      startEncryptionConfig: (password) => {
        order.push('derivation');
        return defaultVaultCrypto.startEncryptionConfig(password);
      },
    };
    const record = { name: 'before' };
    const value = {
      config: [{ id: 1, __decrypted: record }],
      toJSON() {
        order.push('copy');
        return { config: this.config };
      },
    };
    const sealing = encryptValue(value, 'secrets', PASSWORD, ops);
    record.name = 'after';
    const read = (await decryptValue(await sealing, 'secrets', true, PASSWORD)) as {
      config: { __decrypted: { name: string } }[];
    };
    expect(order).toEqual(['derivation', 'copy']);
    expect(read.config[0].__decrypted.name).toBe('before');
  });

  it.each([
    ['ends readable once the derivation ends', true],
    ['fails with the derivation', false],
  ])('seals every secret part while the derivation runs, and %s', async (_name, derives) => {
    const sealed: unknown[] = [];
    let finish = () => undefined as void;
    const ops: VaultCrypto = {
      ...defaultVaultCrypto,
      startEncryptionConfig: (password) => {
        const started = defaultVaultCrypto.startEncryptionConfig(password);
        const held = new Promise<void>((resolve, reject) => {
          finish = derives ? resolve : () => reject(new Error('derivation failed'));
        });
        return { ...started, config: held.then(() => started.config) };
      },
      sealSecretPart: (value, key, iv, text) => {
        sealed.push(text ?? value);
        return defaultVaultCrypto.sealSecretPart(value, key, iv, text);
      },
    };
    const value = {
      config: [
        { id: 1, __decrypted: { name: 'a' } },
        { id: 2, __decrypted: { name: 'b' } },
      ],
      __decrypted: { pwdChangeToken: 'x' },
    };
    const writing = encryptValue(value, 'secrets', PASSWORD, ops);
    await vi.waitFor(() => expect(sealed).toHaveLength(3));
    finish();
    if (!derives) {
      await expect(writing).rejects.toThrow('derivation failed');
      return;
    }
    const read = (await decryptValue(await writing, 'secrets', true, PASSWORD)) as {
      config: { __decrypted: { name: string } }[];
      __decrypted: unknown;
    };
    expect(read.config.map((record) => record.__decrypted.name)).toEqual(['a', 'b']);
    expect(read.__decrypted).toEqual({ pwdChangeToken: 'x' });
  });

  it('refuses a value that is not a record without leaving its derivation unhandled', async () => {
    const unhandled = vi.fn();
    process.on('unhandledRejection', unhandled);
    const ops: VaultCrypto = {
      ...defaultVaultCrypto,
      startEncryptionConfig: () => ({
        dataKey: Promise.reject(new Error('no data key')),
        encryptionIv: new Uint8Array(12),
        config: Promise.reject(new Error('derivation failed')),
      }),
    };
    try {
      await expect(encryptValue([1, 2], 'secrets', PASSWORD, ops)).rejects.toThrow(
        'Only a record can be stored encrypted',
      );
      await new Promise((resolve) => setTimeout(resolve, 10));
      expect(unhandled).not.toHaveBeenCalled();
    } finally {
      process.off('unhandledRejection', unhandled);
    }
  });
});

describe('the copy a write seals from', () => {
  it('takes the secret parts of the listed records as text: unchanged records are neither copied nor parsed', async () => {
    const records = new SealedRecords(PASSWORD, generateDataKey());
    const value = {
      config: Array.from({ length: 4 }, (_, n) => ({
        id: n,
        __decrypted: { name: `n${n}`, key: `SECRET-${n}` },
      })),
    };
    const first = (await encryptValue(value, 'secrets', PASSWORD, defaultVaultCrypto, records)) as {
      config: Record<string, unknown>[];
    };
    const parse = vi.spyOn(JSON, 'parse');
    const second = (await encryptValue(
      value,
      'secrets',
      PASSWORD,
      defaultVaultCrypto,
      records,
    )) as typeof first;
    expect(parse.mock.calls.filter(([text]) => String(text).includes('SECRET-'))).toEqual([]);
    const sealedOf = (stored: typeof first) =>
      stored.config.map((record) => JSON.parse(String(record.__encrypted)).encryptedB64);
    expect(sealedOf(second)).toEqual(sealedOf(first));
    parse.mockRestore();
    const read = (await decryptValue(second, 'secrets', true, PASSWORD)) as {
      config: { __decrypted: unknown }[];
    };
    expect(read.config.map((record) => record.__decrypted)).toEqual(
      value.config.map((record) => record.__decrypted),
    );
  });

  it.each([
    ['records with their members in place', [{ id: 1, __decrypted: { name: 'a' }, pinned: true }]],
    [
      'a secret part that JSON leaves out',
      [
        { id: 1, __decrypted: undefined },
        { id: 2, __decrypted: () => 1 },
      ],
    ],
    ['elements that are not records', [null, 3, 'text', [{ __decrypted: { name: 'in a list' } }]]],
    [
      'a record with a JSON form of its own',
      [{ toJSON: () => ({ id: 7, __decrypted: { name: 'own form' } }) }],
    ],
    [
      'a stored envelope beside a new secret part',
      [{ id: 1, __encrypted: 'old', __decrypted: { name: 'new' } }],
    ],
    [
      'byte arrays and undefined members',
      [{ id: 1, icon: undefined, __decrypted: { bytes: Uint8Array.of(1, 2) } }],
    ],
  ])('stores %s as JSON has them', async (_, config) => {
    const stored = (await encryptValue(
      { config, __decrypted: { pwdChangeToken: 'x' } },
      'secrets',
      PASSWORD,
    )) as {
      config: unknown[];
    };
    const json = JSON.parse(JSON.stringify(config)) as unknown[];
    // Member by member as JSON writes them; a secret part becomes an envelope, where one was or else last.
    const outline = (elements: unknown[], sealed: boolean) =>
      elements.map((element) => {
        if (!element || typeof element !== 'object' || Array.isArray(element)) {
          return element;
        }
        const names = Object.keys(element);
        if (!sealed || !names.includes('__decrypted')) {
          return names;
        }
        const kept = names.filter((name) => name !== '__decrypted');
        return kept.includes('__encrypted') ? kept : [...kept, '__encrypted'];
      });
    expect(outline(stored.config, false)).toEqual(outline(json, true));
    const read = (await decryptValue(stored, 'secrets', true, PASSWORD)) as { config: unknown[] };
    const withoutEnvelopes = (elements: unknown[]) =>
      elements.map((element) => {
        if (element && typeof element === 'object' && !Array.isArray(element)) {
          const { __encrypted: _envelope, ...rest } = element as Record<string, unknown>;
          return rest;
        }
        return element;
      });
    expect(withoutEnvelopes(read.config)).toEqual(withoutEnvelopes(json));
  });
});
