// Saves seal again only the records a change touched: after every kind of change, and after a lock, what is stored
// must read back as exactly what the store holds.
import { writable } from 'svelte/store';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { newDefaultToken, OP_DELETED } from '../config/appConfig';
import { keyDerivationCache } from '../crypto/index';
import { createVaultLock } from '../session/vaultLock';
import { createLocalSecureStore, KeychainStorageDriver, StorageService } from '../storage/index';
import { createSyncConfigStoreInstance } from '../sync/syncConfigStore';
import type { TokenRecord } from '../model/tokenRecord';
import { indexBrandCatalogue } from './brands/catalogue';
import { TokensStore } from './tokensStore';

const PASSWORD = new TextEncoder().encode('correct horse battery');

async function newStorage(lock = createVaultLock()): Promise<StorageService> {
  const storage = new StorageService(
    new KeychainStorageDriver(createLocalSecureStore(localStorage)),
    undefined,
    lock,
  );
  storage.setUserStore(writable({ password: PASSWORD }));
  await storage.init('_zemo_storage_');
  return storage;
}

function token(name: string): TokenRecord {
  const record = newDefaultToken();
  record.id = crypto.randomUUID();
  record.__decrypted = { name, key: 'JBSWY3DPEHPK3PXP', group: 'default', icon: '', iconName: '' };
  return record;
}

/** What a record says, as the store holds it or as a new page reads it. */
const summary = (records: TokenRecord[]) =>
  records.map((record) => [record.id, record.__decrypted?.name, record.lastOp, record.pinned]);

/** The stored vault as another page reads it, through its own configuration and envelope by envelope. */
async function readElsewhere(): Promise<unknown[][]> {
  keyDerivationCache.clear();
  const storage = await newStorage();
  const ways = await Promise.all(
    [true, false].map((useRecordConfig) => storage.getKey('secrets', null, useRecordConfig)),
  );
  return ways.map((read) => {
    if (!read.ok) {
      throw new Error(read.reason);
    }
    return summary((read.value as { config: TokenRecord[] }).config);
  });
}

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
  keyDerivationCache.clear();
});

it('stores exactly what it holds after add, rename, pin, delete, restore, a lock and a reload', async () => {
  const lock = createVaultLock();
  const storage = await newStorage(lock);
  const syncConfig = createSyncConfigStoreInstance(() => storage);
  const syncer = { syncDown: async () => false as const, syncUp: async () => false as const };
  const tokens = new TokensStore(storage, syncer, syncConfig, {
    loadCatalogue: async () => indexBrandCatalogue({}),
    lock,
  });
  expect((await tokens.loadFromStorage()).ok).toBe(true);
  const held = () => summary(tokens.getTokensConfig());
  const expectStoredAsHeld = async () => {
    const expected = held();
    expect(await readElsewhere()).toEqual([expected, expected]);
  };

  for (const name of ['Mail', 'Bank', 'Shop']) {
    expect((await tokens.addTokenConfig(token(name))).ok).toBe(true);
  }
  await expectStoredAsHeld();
  const [mail, bank, shop] = tokens.getTokensConfig().map((record) => record.id);
  const steps: (() => Promise<{ ok: boolean }>)[] = [
    () =>
      tokens.updateTokenConfig(bank, {
        __decrypted: { ...tokens.getTokensConfig()[1].__decrypted!, name: 'Bank 2' },
      }),
    () => tokens.updateTokenConfig(mail, { pinned: true }),
    () => tokens.deleteTokenConfig(shop),
    () => tokens.undeleteTokenConfig(shop),
    () => tokens.deleteTokenConfig(mail),
  ];
  for (const step of steps) {
    expect((await step()).ok).toBe(true);
    await expectStoredAsHeld();
  }
  expect(tokens.getTokensConfig()[0].lastOp).toBe(OP_DELETED);

  lock.lock();
  expect((await tokens.loadFromStorage()).ok).toBe(true);
  expect(
    (
      await tokens.updateTokenConfig(shop, {
        __decrypted: { ...tokens.getTokensConfig()[2].__decrypted!, name: 'Shop 2' },
      })
    ).ok,
  ).toBe(true);
  await expectStoredAsHeld();
  expect(held().map((record) => record[1])).toEqual(['Mail', 'Bank 2', 'Shop 2']);
}, 60000);
