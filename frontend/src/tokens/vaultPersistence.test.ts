import { writable } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { STORED } from '../storage/index';
import { KeychainStorageDriver } from '../storage/keychainStorageDriver';
import { createLocalSecureStore } from '../storage/secureKeyValueStore';
import { StorageService } from '../storage/storageService';
import { VaultPersistence } from './vaultPersistence';

const PREFIX = '_zemo_storage_';
const PASSWORD = new TextEncoder().encode('correct horse battery');

function record(n: number) {
  return {
    id: `a1b2c3d4-0000-4000-8000-00000000000${n}`,
    token: '',
    usage: 0,
    ordering: n,
    pinned: false,
    color: '',
    lastOp: 1,
    cts: 1700000000000 + n,
    mts: 1700000000000 + n,
    __decrypted: { name: `Account ${n}`, key: 'JBSWY3DPEHPK3PXP', group: 'default', icon: '', iconName: '' },
  };
}

async function newService(): Promise<StorageService> {
  const service = new StorageService(new KeychainStorageDriver(createLocalSecureStore(localStorage)));
  service.setUserStore(writable({ password: PASSWORD }));
  await service.init(PREFIX);
  return service;
}

const storedVault = () => JSON.parse(localStorage.getItem(`${PREFIX}secrets`) ?? 'null');
const writeStoredVault = (value: unknown) => localStorage.setItem(`${PREFIX}secrets`, JSON.stringify(value));

/** The record with its members in a new order: the envelope moved before `mts`. */
function envelopeBeforeMts(stored: Record<string, unknown>): Record<string, unknown> {
  const { mts, __encrypted, ...rest } = stored;
  return { ...rest, __encrypted, mts };
}

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('the vault in memory', () => {
  it('holds an opened record without its envelope, and a save writes every record in its stored member order', async () => {
    const service = await newService();
    await service.setKey('secrets', {
      format: 4,
      modified_at: 1,
      config: [record(1), record(2), record(3)],
      pwdChangeSig: '',
      prevPwdChangeSig: '',
      __decrypted: {},
    });
    const stored = storedVault();
    // Record 2 comes from elsewhere with another member order; record 3's envelope is damaged.
    stored.config[1] = envelopeBeforeMts(stored.config[1]);
    stored.config[2].__encrypted = stored.config[2].__encrypted.replace(
      '"encryptedB64":"',
      '"encryptedB64":"AA',
    );
    writeStoredVault(stored);
    const orderBefore = stored.config.map((stored: object) => Object.keys(stored));

    const vault = new VaultPersistence(service, 'secrets', async () => STORED);
    await expect(vault.run(() => vault.load())).resolves.toEqual({ ok: true, stored: true });
    const [opened, reordered, damaged] = vault.document.config;
    expect(opened).not.toHaveProperty('__encrypted');
    expect(opened.__decrypted?.name).toBe('Account 1');
    // Dropping it would move the envelope to the end at the next save.
    expect(reordered.__encrypted).toBe(stored.config[1].__encrypted);
    expect(damaged.__decrypted).toBeUndefined();
    expect(damaged.__encrypted).toBe(stored.config[2].__encrypted);

    await expect(vault.run(() => vault.save())).resolves.toEqual({ ok: true, syncStateSaved: true });
    const saved = storedVault();
    expect(saved.config.map((stored: object) => Object.keys(stored))).toEqual(orderBefore);
    expect(saved.config[0].__encrypted).not.toBe(stored.config[0].__encrypted);
    expect(saved.config[2].__encrypted).toBe(stored.config[2].__encrypted);
    expect(JSON.stringify(saved)).not.toContain('Account');

    const again = new VaultPersistence(service, 'secrets', async () => STORED);
    await again.run(() => again.load());
    expect(again.document.config.map((opened) => opened.__decrypted?.name)).toEqual([
      'Account 1',
      'Account 2',
      undefined,
    ]);
  });
});
