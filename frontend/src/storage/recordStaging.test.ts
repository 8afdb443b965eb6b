import { describe, expect, it } from 'vitest';
import { utf8Encode } from '../crypto/index';
import {
  decryptValue,
  defaultVaultCrypto,
  encryptValue,
  stageSealedRecords,
  type VaultCrypto,
} from './fieldCipher';
import { RecordStaging } from './recordStaging';

const PASSWORD = utf8Encode('correct horse battery');

type Stored = { config: Record<string, unknown>[] };

/** A vault of three records as a file holds it, parsed, and the real operations counting envelope reads. */
async function storedVault() {
  const config = ['a', 'b', 'c'].map((name, id) => ({ id, __decrypted: { name } }));
  const stored = await encryptValue({ config, __decrypted: {} }, 'secrets', PASSWORD);
  const parsed = JSON.parse(JSON.stringify(stored)) as Stored;
  const reads = { count: 0 };
  const ops: VaultCrypto = {
    ...defaultVaultCrypto,
    parseEnvelope: (text) => {
      reads.count += 1;
      return defaultVaultCrypto.parseEnvelope(text);
    },
  };
  return { parsed, ops, reads };
}

const names = (read: unknown) =>
  (read as { config: { __decrypted?: { name: string } }[] }).config.map((record) => record.__decrypted?.name);

/** One character of a record's ciphertext changed: the envelope reads, the record does not open. */
function altered(envelope: unknown): string {
  const parsed = JSON.parse(String(envelope)) as { encryptedB64: string };
  const first = parsed.encryptedB64[0] === 'A' ? 'B' : 'A';
  return JSON.stringify({ ...parsed, encryptedB64: first + parsed.encryptedB64.slice(1) });
}

describe('records staged while their key is derived', () => {
  it.each([
    ['every envelope staged', () => undefined, () => undefined, ['a', 'b', 'c'], 0],
    [
      'an envelope replaced after it was staged',
      () => undefined,
      (vault: Stored) => (vault.config[1].__encrypted = vault.config[2].__encrypted),
      ['a', 'c', 'c'],
      1,
    ],
    [
      'a damaged record',
      (vault: Stored) => (vault.config[0].__encrypted = altered(vault.config[0].__encrypted)),
      () => undefined,
      [undefined, 'b', 'c'],
      0,
    ],
  ] as const)('open as stored with %s', async (_what, beforeStaging, afterStaging, expected, readAgain) => {
    const { parsed, ops, reads } = await storedVault();
    beforeStaging(parsed);
    const staging = stageSealedRecords(parsed, 'secrets', ops)!;
    await staging.done;
    afterStaging(parsed);
    const firstEnvelope = parsed.config[0].__encrypted;
    reads.count = 0;
    const read = await decryptValue(parsed, 'secrets', true, PASSWORD, ops, true, null, staging);
    expect(names(read)).toEqual(expected);
    // The value's own envelope, and each record's that was not staged as it now stands.
    expect(reads.count).toBe(1 + readAgain);
    // A record that does not open keeps its envelope as stored.
    expect(parsed.config[0].__encrypted).toBe(firstEnvelope);
  });

  it('leaves the records it has not reached to the read, which opens them all', async () => {
    const { parsed, ops, reads } = await storedVault();
    const staging = stageSealedRecords(parsed, 'secrets', ops)!;
    reads.count = 0;
    const read = await decryptValue(parsed, 'secrets', true, PASSWORD, ops, true, null, staging);
    await staging.done;
    expect(names(read)).toEqual(['a', 'b', 'c']);
    expect(reads.count).toBe(4);
  });

  it('stages nothing for a value without sealed records, or a key without listed members', async () => {
    const { parsed } = await storedVault();
    expect(stageSealedRecords({ config: [] }, 'secrets')).toBeNull();
    expect(stageSealedRecords(parsed, 'sync_config')).toBeNull();
  });
});

describe('staging turns', () => {
  const holders = Array.from({ length: 1000 }, (_, id) => ({ id, __encrypted: `envelope ${id}` }));
  const ops: Pick<VaultCrypto, 'parseEnvelope'> = {
    parseEnvelope: () =>
      ({
        encryptedB64: 'AAAA',
        encryptionConfig: { encryptionIv: new Uint8Array(12) },
      }) as ReturnType<VaultCrypto['parseEnvelope']>,
  };
  const ticking = () => {
    let ms = 0;
    return () => (ms += 1);
  };

  it.each([
    ['a clock that stands still: every envelope in one turn', () => () => 0, 1],
    [
      'a millisecond gone at each look at the clock: turns of two milliseconds',
      ticking,
      Math.ceil(1000 / 32),
    ],
  ])('lasts for a time, not for a number of envelopes, with %s', async (_what, clock, turns) => {
    let taken = 0;
    const staging = new RecordStaging(holders, ops, {
      now: clock(),
      nextTurn: async () => void (taken += 1),
    });
    await staging.done;
    expect(taken).toBe(turns);
    expect(
      holders.every((holder) => staging.take(holder, holder.__encrypted)?.envelope === holder.__encrypted),
    ).toBe(true);
  });
});
