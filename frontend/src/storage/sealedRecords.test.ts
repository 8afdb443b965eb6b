// A vault write seals again only the records whose secret part changed; what it stores must read back the same
// whichever way it is read, and nothing sealed under one password or before a lock is used after it.
import { writable } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { hasReusedEnvelope, keyDerivationCache } from '../crypto/index';
import { createVaultLock, type VaultLock } from '../session/vaultLock';
import { KeychainStorageDriver } from './keychainStorageDriver';
import { createLocalSecureStore } from './secureKeyValueStore';
import type { StorageResult } from './storageResult';
import { StorageService } from './storageService';

const PASSWORD = new TextEncoder().encode('correct horse battery');

interface Secret {
  name: string;
  key: string;
}
interface Held {
  id: string;
  lastOp: number;
  __decrypted?: Secret;
  __encrypted?: string;
}
interface Stored {
  config: { id: string; __encrypted: string }[];
  __encryptionConfig: { encryptedEncryptionKey: string; passwordSalt: Record<string, number> };
}

let user: ReturnType<typeof writable<{ password: Uint8Array | string }>>;
let lock: VaultLock;

async function value<T>(read: Promise<StorageResult<T>>): Promise<T> {
  const result = await read;
  if (!result.ok) {
    throw new Error(`failed: ${result.reason}`);
  }
  return result.value;
}

async function newService(): Promise<StorageService> {
  const service = new StorageService(
    new KeychainStorageDriver(createLocalSecureStore(localStorage)),
    undefined,
    lock,
  );
  service.setUserStore(user);
  await service.init('_zemo_storage_');
  return service;
}

function records(count: number): Held[] {
  return Array.from({ length: count }, (_, n) => ({
    id: `id-${n}`,
    lastOp: 1,
    __decrypted: { name: `Account ${n}`, key: 'JBSWY3DPEHPK3PXP' },
  }));
}

const vault = (config: Held[]) => ({ format: 4, modified_at: 1, config, __decrypted: {} });

async function write(service: StorageService, config: Held[]): Promise<void> {
  await value(service.setKey('secrets', vault(config)));
}

async function stored(service: StorageService): Promise<Stored> {
  return (await value(service.getKey('secrets', null, true, false))) as Stored;
}

/** The ciphertext of each stored record, by id. */
function ciphertexts(form: Stored): Map<string, string> {
  return new Map(
    form.config.map((record) => [record.id, JSON.parse(record.__encrypted).encryptedB64 as string]),
  );
}

/** The names a new page reads from the stored vault: through the vault's own configuration, and envelope by envelope. */
async function namesRead(): Promise<string[][]> {
  keyDerivationCache.clear();
  const service = await newService();
  const ways = [true, false];
  return Promise.all(
    ways.map(async (useRecordConfig) => {
      const read = (await value(service.getKey('secrets', null, useRecordConfig))) as { config: Held[] };
      return read.config.map((record) => record.__decrypted?.name ?? 'unreadable');
    }),
  );
}

beforeEach(() => {
  localStorage.clear();
  lock = createVaultLock();
  user = writable({ password: PASSWORD });
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
  keyDerivationCache.clear();
});

// Each test derives several keys: room for a busy machine.
describe('a vault written again', { timeout: 30000 }, () => {
  it('keeps the ciphertext of unchanged records, under fresh salts that every envelope names', async () => {
    const service = await newService();
    const config = records(3);
    await write(service, config);
    const first = await stored(service);
    config[1] = { ...config[1], __decrypted: { name: 'Renamed', key: 'JBSWY3DPEHPK3PXP' } };
    await write(service, config);
    const second = await stored(service);

    const before = ciphertexts(first);
    const after = ciphertexts(second);
    expect(after.get('id-0')).toBe(before.get('id-0'));
    expect(after.get('id-2')).toBe(before.get('id-2'));
    expect(after.get('id-1')).not.toBe(before.get('id-1'));
    expect(second.__encryptionConfig.passwordSalt).not.toEqual(first.__encryptionConfig.passwordSalt);
    for (const record of second.config) {
      expect(JSON.parse(record.__encrypted).encryptionConfig.encryptedEncryptionKey).toBe(
        second.__encryptionConfig.encryptedEncryptionKey,
      );
    }
    expect(await namesRead()).toEqual([
      ['Account 0', 'Renamed', 'Account 2'],
      ['Account 0', 'Renamed', 'Account 2'],
    ]);
  });

  it('seals a record again when its secret part was changed in place after the read', async () => {
    const service = await newService();
    await write(service, records(2));
    const first = await stored(service);
    const read = (await value(service.getKey('secrets'))) as { config: Held[] };
    read.config[0].__decrypted!.name = 'Changed in place';
    await write(service, read.config);
    const after = ciphertexts(await stored(service));
    expect(after.get('id-0')).not.toBe(ciphertexts(first).get('id-0'));
    expect(after.get('id-1')).toBe(ciphertexts(first).get('id-1'));
    expect((await namesRead())[0]).toEqual(['Changed in place', 'Account 1']);
  });

  it('reuses what a read opened, for the records it answered', async () => {
    const service = await newService();
    await write(service, records(2));
    const first = ciphertexts(await stored(service));
    keyDerivationCache.clear();
    const reader = await newService();
    const read = (await value(reader.getKey('secrets'))) as { config: Held[] };
    read.config.push(...records(3).slice(2));
    await value(reader.setKey('secrets', vault(read.config)));
    const after = ciphertexts(await stored(reader));
    expect([after.get('id-0'), after.get('id-1')]).toEqual([first.get('id-0'), first.get('id-1')]);
    expect((await namesRead())[1]).toEqual(['Account 0', 'Account 1', 'Account 2']);
  });

  it.each([
    ['under a new password', () => user.set({ password: new TextEncoder().encode('another long password') })],
    ['after a lock', () => lock.lock()],
  ])('seals every record afresh %s', async (_, between) => {
    const service = await newService();
    const config = records(3);
    await write(service, config);
    const first = ciphertexts(await stored(service));
    between();
    await write(service, config);
    const after = ciphertexts(await stored(service));
    for (const [id, text] of first) {
      expect(after.get(id)).not.toBe(text);
    }
  });

  it('never gives two records one ciphertext, even when they hold one secret object', async () => {
    const service = await newService();
    const [one] = records(1);
    await write(service, [one]);
    await write(service, [one, { ...one, id: 'id-copy' }]);
    const form = await stored(service);
    expect(hasReusedEnvelope(form.config.map((record) => record.__encrypted))).toBe(false);
  });
});
