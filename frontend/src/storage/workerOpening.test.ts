import { afterEach, describe, expect, it } from 'vitest';
import { openInWorkers, utf8Encode } from '../crypto/index';
import { DerivationPool } from '../crypto/derivationPool';
import { FakeCryptoWorker, type FakeBehaviour } from '../crypto/testing/fakeCryptoWorker';
import { createVaultLock } from '../session/vaultLock';
import { decryptValue, defaultVaultCrypto, encryptValue, type VaultCrypto } from './fieldCipher';
import { SealedRecords } from './sealedRecords';

const PASSWORD = utf8Encode('correct horse battery');
const COUNT = 600;
const DAMAGED = 17;
const UNREADABLE = 450;

interface Stored {
  config: Record<string, unknown>[];
}

/** A vault of COUNT records, one altered after sealing and one whose envelope is no envelope. */
async function storedVault(): Promise<Stored> {
  const config = Array.from({ length: COUNT }, (_, n) => ({
    id: `id-${n}`,
    __decrypted: { name: `Account ${n} ✓`, key: 'JBSWY3DPEHPK3PXP' },
  }));
  const stored = (await encryptValue({ config, __decrypted: {} }, 'secrets', PASSWORD)) as Stored;
  const envelope = JSON.parse(String(stored.config[DAMAGED].__encrypted)) as { encryptedB64: string };
  const flipped = envelope.encryptedB64.startsWith('A') ? 'B' : 'A';
  stored.config[DAMAGED].__encrypted = JSON.stringify({
    ...envelope,
    encryptedB64: flipped + envelope.encryptedB64.slice(1),
  });
  stored.config[UNREADABLE].__encrypted = 'not an envelope';
  return stored;
}

function workerCrypto(behaviours: FakeBehaviour[]): VaultCrypto {
  let made = 0;
  const pool = new DerivationPool({
    createWorker: () => new FakeCryptoWorker(behaviours[made++] ?? 'answer'),
    size: behaviours.length,
    lock: createVaultLock(),
  });
  pool.warm(behaviours.length);
  return {
    ...defaultVaultCrypto,
    openInWorkers: (key, parts, opened) => openInWorkers(key, parts, opened, pool),
  };
}

afterEach(() => {
  FakeCryptoWorker.made = [];
});

describe('a vault read with its records opened in the crypto workers', () => {
  it.each([
    ['both answer', ['answer', 'answer']],
    ['one fails midway', ['answer', 'crash midway']],
    ['one refuses', ['refuse', 'answer']],
    ['one opens nothing', ['answer', 'wrong key']],
  ] as const)('reads exactly as the page alone reads it when %s', async (_, behaviours) => {
    const stored = await storedVault();
    const onPage = (await decryptValue(stored, 'secrets', true, PASSWORD)) as Stored;
    expect(onPage.config[DAMAGED]).not.toHaveProperty('__decrypted');
    expect(onPage.config[UNREADABLE]).toEqual(stored.config[UNREADABLE]);
    const read = (await decryptValue(
      stored,
      'secrets',
      true,
      PASSWORD,
      workerCrypto([...behaviours]),
    )) as Stored;
    expect(FakeCryptoWorker.made.every((worker) => worker.received.length === 1)).toBe(true);
    // Every record in its place, the damaged ones kept as they were stored: nothing lost.
    expect(JSON.stringify(read)).toBe(JSON.stringify(onPage));
  });

  it('remembers what the workers opened, so that the next write seals none of the unchanged records again', async () => {
    const stored = await storedVault();
    let kept: SealedRecords | null = null;
    const read = (await decryptValue(
      stored,
      'secrets',
      true,
      PASSWORD,
      workerCrypto(['answer', 'answer']),
      false,
      (dataKey) => (kept ??= new SealedRecords(PASSWORD, Promise.resolve(dataKey))),
    )) as Stored;
    expect(kept).not.toBeNull();
    expect(FakeCryptoWorker.made.every((worker) => worker.received.length === 1)).toBe(true);
    let sealed = 0;
    const counting: VaultCrypto = {
      ...defaultVaultCrypto,
      sealSecretPart: (...args) => {
        sealed += 1;
        return defaultVaultCrypto.sealSecretPart(...args);
      },
    };
    const again = (await encryptValue(read, 'secrets', PASSWORD, counting, kept)) as Stored;
    // The value's own part and the two records that did not open, which are written back as they were.
    expect(sealed).toBe(1);
    expect(again.config[DAMAGED].__encrypted).not.toBe(undefined);
    const ciphertext = (record: Record<string, unknown>) =>
      (JSON.parse(String(record.__encrypted)) as { encryptedB64: string }).encryptedB64;
    expect(ciphertext(again.config[5])).toBe(ciphertext(stored.config[5]));
  });
});
