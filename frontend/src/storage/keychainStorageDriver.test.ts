import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createStorage, storage } from './createStorage';
import { KeychainStorageDriver } from './keychainStorageDriver';
import { createLocalSecureStore } from './secureKeyValueStore';
import { UnreadableKeyError } from './storageDriver';

beforeEach(() => {
  localStorage.clear();
});

afterEach(() => {
  vi.restoreAllMocks();
});

async function webDriver(): Promise<KeychainStorageDriver> {
  const driver = new KeychainStorageDriver(createLocalSecureStore(localStorage));
  await driver.init('_zemo_storage_');
  return driver;
}

describe('KeychainStorageDriver on the web', () => {
  it('keeps each value as JSON text under the prefixed name', async () => {
    const driver = await webDriver();
    await driver.setKey('secrets', { format: 4 });
    expect(localStorage.getItem('_zemo_storage_secrets')).toBe('{"format":4}');
    await expect(driver.getKey('secrets')).resolves.toEqual({ format: 4 });
    await expect(driver.hasKey('secrets')).resolves.toBe(true);
    await expect(driver.hasKey('')).resolves.toBe(false);
    expect(driver.info()).toEqual({ dataDir: '__keychain__' });
  });

  it('tells an absent key from an unreadable one', async () => {
    const driver = await webDriver();
    await expect(driver.getKey('secrets', 'default')).resolves.toBe('default');
    localStorage.setItem('_zemo_storage_secrets', '{');
    await expect(driver.getKey('secrets', 'default')).rejects.toBeInstanceOf(UnreadableKeyError);
  });

  it('clears only its own entries', async () => {
    const driver = await webDriver();
    localStorage.setItem('preferences', '{}');
    await driver.setKey('secrets', {});
    await driver.setKey('encrypt', {});
    await driver.clear();
    expect(localStorage.length).toBe(1);
    expect(localStorage.getItem('preferences')).toBe('{}');
    await expect(driver.hasKey('secrets')).resolves.toBe(false);
  });

  it('fails a clear that leaves an entry behind', async () => {
    const store = createLocalSecureStore(localStorage);
    const driver = new KeychainStorageDriver({ ...store, clear: async () => undefined });
    await driver.init('_zemo_storage_');
    await driver.setKey('secrets', {});
    await expect(driver.clear()).rejects.toThrow('1 storage entries left after clearing');
  });
});

describe('createStorage', () => {
  it('refuses an unknown driver kind', () => {
    expect(() => createStorage('cloud')).toThrow('Unknown storage driver');
  });

  it('returns the one instance with its first driver', async () => {
    const first = createStorage('keychain');
    expect(createStorage('file')).toBe(first);
    expect(first).toBe(storage);
    expect(first.driver).toBeInstanceOf(KeychainStorageDriver);
    await first.init('_zemo_storage_');
    expect(get(first)).toBe('ready');
    expect(first.info()).toEqual({ dataDir: '__keychain__' });
  });
});
