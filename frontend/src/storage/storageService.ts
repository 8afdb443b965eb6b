import { get, writable, type Readable } from 'svelte/store';
import type { PasswordInput } from '../crypto/index';
import { decryptValue, defaultVaultCrypto, encryptValue, type VaultCrypto } from './fieldCipher';
import { resolveMapKey } from './fieldEncryptionMap';
import { KeyedQueue } from './keyedQueue';
import { isEmptyStoredValue, type StorageDriver, type StorageInfo } from './storageDriver';
import { describeFailure, StorageReadFailure } from './storageFailure';
import { assertStorageKey } from './storageKey';

export type StorageStatus = '' | 'loading' | 'ready' | 'error';

/** The part of the user store the service reads: the vault password, as bytes, while unlocked. */
export type PasswordSource = Readable<{ password?: PasswordInput }>;

function jsonSnapshot(value: unknown): unknown {
  const text = JSON.stringify(value);
  if (text === undefined) {
    throw new Error('Storage value has no JSON form');
  }
  return JSON.parse(text);
}

/** Writes the stored form of one key unchanged under another. */
async function copyStored(driver: StorageDriver, from: string, to: string): Promise<void> {
  if (!(await driver.hasKey(from))) {
    throw new Error('Copy: key not found');
  }
  const stored = await driver.getKey(from, null);
  if (stored === null) {
    throw new Error('Copy: key not found');
  }
  await driver.setKey(to, stored);
}

/**
 * One JSON value per storage key, secret parts encrypted on the way in. Never raises: writes answer false, reads
 * answer the caller's default for an absent key and a `StorageReadFailure` for a key they could not read. Every
 * failure leaves the status "error". Operations on one key run in call order.
 */
export class StorageService implements Readable<StorageStatus> {
  #status = writable<StorageStatus>('');
  #driver: StorageDriver | null;
  #crypto: VaultCrypto;
  #userStore: PasswordSource | null = null;
  #initialised = false;
  #queue = new KeyedQueue();

  readonly subscribe = this.#status.subscribe;

  constructor(driver: StorageDriver | null = null, crypto: VaultCrypto = defaultVaultCrypto) {
    this.#driver = driver;
    this.#crypto = crypto;
  }

  get driver(): StorageDriver | null {
    return this.#driver;
  }

  /** Used once by `createStorage`. */
  attachDriver(driver: StorageDriver): void {
    this.#driver ??= driver;
  }

  setUserStore(userStore: PasswordSource): void {
    this.#userStore = userStore;
  }

  async init(prefix?: string): Promise<void> {
    this.#status.set('loading');
    try {
      await this.#queue.runExclusive(() => this.#requireDriver().init(prefix));
      this.#initialised = true;
      this.#status.set('ready');
    } catch (error) {
      console.error('Storage: init', prefix, 'error: ', describeFailure(error));
      this.#status.set('error');
    }
  }

  async setKey(key: string, value: unknown, encrypt = true, mapKey: string | null = null): Promise<boolean> {
    this.#status.set('loading');
    try {
      assertStorageKey(key);
      const driver = this.#requireDriver();
      // The form to store is fixed now (password and content as of the call), and lands in call order.
      const stored = encrypt ? this.encryptFields(key, value, mapKey) : Promise.resolve(jsonSnapshot(value));
      stored.catch(() => undefined);
      await this.#queue.run([key], async () => driver.setKey(key, await stored));
      this.#status.set('ready');
      return true;
    } catch (error) {
      console.error('Storage: setKey', key, describeFailure(error));
      this.#status.set('error');
      return false;
    }
  }

  async getKey<T = unknown, D = null>(
    key: string,
    defaultValue: D = null as D,
    useRecordConfig = true,
    decrypt = true,
    mapKey: string | null = null,
  ): Promise<T | D | StorageReadFailure> {
    this.#status.set('loading');
    try {
      assertStorageKey(key);
      const driver = this.#requireDriver();
      const stored = await this.#queue.run([key], () => driver.getKey(key, null));
      if (stored === null) {
        this.#status.set('ready');
        return defaultValue;
      }
      const value =
        !decrypt || isEmptyStoredValue(stored)
          ? stored
          : await this.decryptFields(key, stored, useRecordConfig, mapKey);
      this.#status.set('ready');
      return value as T;
    } catch (error) {
      const reason = describeFailure(error);
      console.error('Storage: getKey error', key, reason);
      this.#status.set('error');
      return new StorageReadFailure(key, reason);
    }
  }

  /** The stored form of a value. Throws (a locked vault among others). */
  encryptFields(key: string, value: unknown, mapKey: string | null = null): Promise<unknown> {
    return encryptValue(value, resolveMapKey(key, mapKey), this.#password(), this.#crypto);
  }

  /** The read form of a stored value. Throws on anything it cannot decrypt. */
  decryptFields(
    key: string,
    value: unknown,
    useRecordConfig = true,
    mapKey: string | null = null,
  ): Promise<unknown> {
    return decryptValue(value, resolveMapKey(key, mapKey), useRecordConfig, this.#password(), this.#crypto);
  }

  /** Copies the stored form unchanged: nothing is decrypted or encrypted again. */
  async copyKey(from: string, to: string): Promise<boolean> {
    this.#status.set('loading');
    try {
      assertStorageKey(from);
      assertStorageKey(to);
      const driver = this.#requireDriver();
      await this.#queue.run([from, to], () => copyStored(driver, from, to));
      this.#status.set('ready');
      return true;
    } catch (error) {
      console.error('Storage: copyKey', describeFailure(error));
      this.#status.set('error');
      return false;
    }
  }

  async moveKey(from: string, to: string): Promise<boolean> {
    this.#status.set('loading');
    try {
      assertStorageKey(from);
      assertStorageKey(to);
      if (from === to) {
        // Copying onto itself and then removing the source would delete the value.
        throw new Error('Cannot move a key onto itself');
      }
      const driver = this.#requireDriver();
      // Copy and removal hold both keys as one step: a write to the source made meanwhile lands after the
      // move instead of being removed with it.
      await this.#queue.run([from, to], async () => {
        try {
          await copyStored(driver, from, to);
        } catch (error) {
          console.error('Storage: copyKey', describeFailure(error));
          throw new Error('Could not copy key before moving it');
        }
        try {
          await driver.removeKey(from);
        } catch (error) {
          console.error('Storage: removeKey', describeFailure(error));
          throw new Error('Could not remove key after copying it');
        }
      });
      this.#status.set('ready');
      return true;
    } catch (error) {
      console.error('Storage: moveKey', describeFailure(error));
      this.#status.set('error');
      return false;
    }
  }

  async hasKey(key: string): Promise<boolean> {
    this.#status.set('loading');
    try {
      assertStorageKey(key);
      const driver = this.#requireDriver();
      const found = await this.#queue.run([key], () => driver.hasKey(key));
      this.#status.set('ready');
      return found;
    } catch (error) {
      console.error('Storage: hasKey', describeFailure(error));
      this.#status.set('error');
      return false;
    }
  }

  async removeKey(key: string): Promise<boolean> {
    this.#status.set('loading');
    try {
      assertStorageKey(key);
      const driver = this.#requireDriver();
      await this.#queue.run([key], () => driver.removeKey(key));
      this.#status.set('ready');
      return true;
    } catch (error) {
      console.error('Storage: removeKey', describeFailure(error));
      this.#status.set('error');
      return false;
    }
  }

  async clear(): Promise<boolean> {
    this.#status.set('loading');
    try {
      const driver = this.#requireDriver();
      await this.#queue.runExclusive(() => driver.clear());
      this.#status.set('ready');
      return true;
    } catch (error) {
      console.error('Storage: clear', describeFailure(error));
      this.#status.set('error');
      return false;
    }
  }

  info(): StorageInfo | null {
    return this.#initialised && this.#driver ? this.#driver.info() : null;
  }

  #password(): PasswordInput {
    return this.#userStore ? get(this.#userStore).password : null;
  }

  #requireDriver(): StorageDriver {
    if (!this.#driver) {
      throw new Error('Storage has no driver');
    }
    return this.#driver;
  }
}
