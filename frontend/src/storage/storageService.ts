import { get, writable, type Readable } from 'svelte/store';
import type { PasswordInput } from '../crypto/index';
import { generateDataKey } from '../crypto/index';
import { vaultLock as defaultVaultLock, type VaultLock } from '../session/vaultLock';
import {
  decryptValue,
  defaultVaultCrypto,
  encryptValue,
  hasPassword,
  stageSealedRecords,
  type KeepSealed,
  type VaultCrypto,
} from './fieldCipher';
import { keepsSealedRecords, resolveMapKey } from './fieldEncryptionMap';
import type { RecordStaging } from './recordStaging';
import { SealedRecords } from './sealedRecords';
import { KeyedQueue } from './keyedQueue';
import {
  COPY_KEY_NOT_FOUND,
  isEmptyStoredValue,
  parseStoredText,
  type StorageDriver,
  type StorageInfo,
} from './storageDriver';
import {
  describeFailure,
  STORED,
  storageFailure,
  storageSuccess,
  type StorageOperation,
  type StorageResult,
} from './storageResult';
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
  if (driver.copyKey) {
    await driver.copyKey(from, to);
    return;
  }
  if (!(await driver.hasKey(from))) {
    throw new Error(COPY_KEY_NOT_FOUND);
  }
  const stored = await driver.getKey(from, null);
  if (stored === null) {
    throw new Error(COPY_KEY_NOT_FOUND);
  }
  await driver.setKey(to, stored);
}

/**
 * One JSON value per storage key, secret parts encrypted on the way in. Never raises: every call answers a
 * `StorageResult`, so each caller learns from its own answer whether its call failed. An absent key reads as the
 * caller's default; a key that is there but cannot be read, and an existence test that cannot tell, are failures.
 * The status store only reports the last call's outcome. Operations on one key run in call order.
 */
export class StorageService implements Readable<StorageStatus> {
  #status = writable<StorageStatus>('');
  #driver: StorageDriver | null;
  #crypto: VaultCrypto;
  #userStore: PasswordSource | null = null;
  #initialised = false;
  #queue = new KeyedQueue();
  // The stored form `readKept` parsed, until the key's next decrypting read opens it, and its records' envelopes
  // read meanwhile.
  #kept: { key: string; stored: unknown; staging: RecordStaging | null } | null = null;
  // By key: the stored text `readAhead` is reading or has read, until the key's next read takes it. Ciphertext only.
  #ahead = new Map<string, Promise<string | null>>();
  // By key: the records last read or written sealed, for the key's next write. Their data key opens the vault.
  #sealed = new Map<string, SealedRecords>();
  // Raised whenever they are forgotten: a read under way then keeps nothing.
  #sealedGeneration = 0;

  readonly subscribe = this.#status.subscribe;

  constructor(
    driver: StorageDriver | null = null,
    crypto: VaultCrypto = defaultVaultCrypto,
    lock: VaultLock = defaultVaultLock,
  ) {
    this.#driver = driver;
    this.#crypto = crypto;
    lock.onLocked(() => {
      this.#forgetSealed();
      this.forgetKept();
    });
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

  async init(prefix?: string): Promise<StorageResult<void>> {
    this.#status.set('loading');
    try {
      await this.#queue.runExclusive(() => {
        this.forgetKept();
        this.#forgetSealed();
        return this.#requireDriver().init(prefix);
      });
      this.#initialised = true;
      this.#status.set('ready');
      return STORED;
    } catch (error) {
      console.error('Storage: init', prefix, 'error: ', describeFailure(error));
      this.#status.set('error');
      return storageFailure('init', prefix ?? '', error);
    }
  }

  setKey(
    key: string,
    value: unknown,
    encrypt = true,
    mapKey: string | null = null,
  ): Promise<StorageResult<void>> {
    return this.#call('setKey', key, 'Storage: setKey', async () => {
      assertStorageKey(key);
      const driver = this.#requireDriver();
      // The form to store is fixed now (password and content as of the call), and lands in call order.
      const stored = encrypt ? this.#encrypt(key, value, mapKey) : Promise.resolve(jsonSnapshot(value));
      stored.catch(() => undefined);
      await this.#queue.run([key], async () => {
        const form = await stored;
        this.#dropKept(key);
        await driver.setKey(key, form);
      });
      return undefined;
    });
  }

  /**
   * Writes the JSON text of a stored form made beforehand (`encryptFields`, then serialised), as it is: nothing is
   * encrypted, copied or serialised again. The caller vouches that the text is one JSON value.
   */
  setStoredText(key: string, text: string): Promise<StorageResult<void>> {
    return this.#call('setKey', key, 'Storage: setKey', async () => {
      assertStorageKey(key);
      const driver = this.#requireDriver();
      await this.#queue.run([key], async () => {
        this.#dropKept(key);
        await (driver.setText ? driver.setText(key, text) : driver.setKey(key, JSON.parse(text)));
      });
      return undefined;
    });
  }

  /**
   * The read form of a key, or `defaultValue` when the key is absent. An element of a listed member whose own
   * envelope does not open keeps only its envelope (no `__decrypted`); the value's own envelope must open.
   */
  getKey<T = unknown, D = null>(
    key: string,
    defaultValue: D = null as D,
    useRecordConfig = true,
    decrypt = true,
    mapKey: string | null = null,
  ): Promise<StorageResult<T | D>> {
    return this.#call('getKey', key, 'Storage: getKey error', async () => {
      assertStorageKey(key);
      const driver = this.#requireDriver();
      let staging: RecordStaging | null = null;
      const stored = await this.#queue.run([key], async () => {
        const kept = decrypt ? this.#takeKept(key) : null;
        staging = kept?.staging ?? null;
        return kept ? kept.stored : this.#readStored(driver, key);
      });
      if (stored === null) {
        return defaultValue;
      }
      if (!decrypt || isEmptyStoredValue(stored)) {
        return stored as T;
      }
      // The driver parsed it for this call: it is opened where it lies.
      const mapped = resolveMapKey(key, mapKey);
      const password = this.#password();
      const keep = keepsSealedRecords(mapped) ? this.#keepSealed(key, password) : null;
      return (await decryptValue(
        stored,
        mapped,
        useRecordConfig,
        password,
        this.#crypto,
        true,
        keep,
        mapped === resolveMapKey(key, null) ? staging : null,
      )) as T;
    });
  }

  /**
   * The stored form of a key, as `getKey` answers it without decrypting, kept for the key's next decrypting
   * `getKey`: that read opens this value instead of reading and parsing the key again (an unlock reads a large
   * vault once for its configuration and once to open it). The caller must not change the value, nor hold it
   * past that read, which opens it in place. A write, move, removal or clear that lands first, and `forgetKept`,
   * drop it. `peek` sees the stored text before it is parsed, where the driver reads one.
   */
  readKept(key: string, peek?: (text: string) => void): Promise<StorageResult<unknown>> {
    return this.#call('getKey', key, 'Storage: getKey error', async () => {
      assertStorageKey(key);
      const driver = this.#requireDriver();
      return this.#queue.run([key], async () => {
        // A read that fails keeps nothing, not an older form (of this key or another).
        this.#kept?.staging?.stop();
        this.#kept = null;
        const stored = await this.#readStored(driver, key, peek);
        // Its records' envelopes are read while the key that opens them is derived.
        this.#kept =
          stored === null ? null : { key, stored, staging: stageSealedRecords(stored, key, this.#crypto) };
        return stored;
      });
    });
  }

  /**
   * Starts reading the stored text of a key for the key's next read (an unlock: the witness and the vault are read
   * while the password is typed, and their key derivations then start at once). Only the text is held, never
   * anything opened; the same drop it as drop a kept form, and a read ahead that fails or finds nothing leaves the
   * next read to read the key itself. Does nothing while a read ahead of the key is held or under way, or where
   * the driver reads no texts.
   */
  readAhead(key: string): void {
    const driver = this.#driver;
    if (!driver?.getText || this.#ahead.has(key)) {
      return;
    }
    assertStorageKey(key);
    const read = this.#queue.run([key], () => driver.getText!(key));
    // Not a storage call of its own: a failure is met again, and reported, by the read that needs the text.
    this.#ahead.set(
      key,
      read.catch(() => null),
    );
  }

  /**
   * The stored form of a key, from its text read ahead when one is held (read in this key's turn and not dropped
   * since: nothing was written in between), else from the driver. Run in the key's turn.
   */
  async #readStored(driver: StorageDriver, key: string, peek?: (text: string) => void): Promise<unknown> {
    const ahead = this.#ahead.get(key);
    this.#ahead.delete(key);
    const text = ahead ? await ahead : null;
    if (text === null) {
      return driver.getKey(key, null, peek);
    }
    peek?.(text);
    return parseStoredText(key, text) ?? null;
  }

  /** Drops what `readKept` kept, and what `readAhead` read: the read they were kept for is not coming. */
  forgetKept(): void {
    this.#kept?.staging?.stop();
    this.#kept = null;
    this.#ahead.clear();
  }

  /** The stored form of a value. Throws (a locked vault among others). */
  encryptFields(key: string, value: unknown, mapKey: string | null = null): Promise<unknown> {
    return encryptValue(value, resolveMapKey(key, mapKey), this.#password(), this.#crypto);
  }

  /** The read form of a stored value. Throws when the value's own secret part cannot be opened. */
  decryptFields(
    key: string,
    value: unknown,
    useRecordConfig = true,
    mapKey: string | null = null,
  ): Promise<unknown> {
    return decryptValue(value, resolveMapKey(key, mapKey), useRecordConfig, this.#password(), this.#crypto);
  }

  /** Copies the stored form unchanged: nothing is decrypted or encrypted again. */
  copyKey(from: string, to: string): Promise<StorageResult<void>> {
    return this.#call('copyKey', from, 'Storage: copyKey', async () => {
      assertStorageKey(from);
      assertStorageKey(to);
      const driver = this.#requireDriver();
      await this.#queue.run([from, to], () => {
        this.#dropKept(to);
        return copyStored(driver, from, to);
      });
      return undefined;
    });
  }

  moveKey(from: string, to: string): Promise<StorageResult<void>> {
    return this.#call('moveKey', from, 'Storage: moveKey', async () => {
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
        this.#dropKept(from);
        this.#dropKept(to);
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
      return undefined;
    });
  }

  /**
   * Whether the key holds a value; a failure means "cannot tell", never "absent". A kept read answers it: the
   * decrypting read that follows opens that form (an unlock asks between the two, and in the desktop host the
   * question is a round trip after the key derivation).
   */
  hasKey(key: string): Promise<StorageResult<boolean>> {
    return this.#call('hasKey', key, 'Storage: hasKey', async () => {
      assertStorageKey(key);
      const driver = this.#requireDriver();
      return this.#queue.run([key], async () => this.#kept?.key === key || driver.hasKey(key));
    });
  }

  removeKey(key: string): Promise<StorageResult<void>> {
    return this.#call('removeKey', key, 'Storage: removeKey', async () => {
      assertStorageKey(key);
      const driver = this.#requireDriver();
      await this.#queue.run([key], () => {
        this.#dropKept(key);
        return driver.removeKey(key);
      });
      return undefined;
    });
  }

  clear(): Promise<StorageResult<void>> {
    return this.#call('clear', '', 'Storage: clear', async () => {
      const driver = this.#requireDriver();
      await this.#queue.runExclusive(() => {
        this.forgetKept();
        this.#forgetSealed();
        return driver.clear();
      });
      return undefined;
    });
  }

  info(): StorageInfo | null {
    return this.#initialised && this.#driver ? this.#driver.info() : null;
  }

  /** Runs one call: its answer carries the outcome; the status only reports it. */
  async #call<T>(
    operation: StorageOperation,
    key: string,
    logLine: string,
    work: () => Promise<T>,
  ): Promise<StorageResult<T>> {
    this.#status.set('loading');
    try {
      const value = await work();
      this.#status.set('ready');
      return storageSuccess(value);
    } catch (error) {
      const failure = storageFailure(operation, key, error);
      const namesKey = operation === 'setKey' || operation === 'getKey';
      console.error(logLine, ...(namesKey ? [key] : []), failure.reason);
      this.#status.set('error');
      return failure;
    }
  }

  /** The stored form of a write; a vault's records unchanged since they were last sealed keep their ciphertext. */
  #encrypt(key: string, value: unknown, mapKey: string | null): Promise<unknown> {
    const mapped = resolveMapKey(key, mapKey);
    const password = this.#password();
    if (!keepsSealedRecords(mapped) || !hasPassword(password)) {
      return encryptValue(value, mapped, password, this.#crypto);
    }
    let records = this.#sealed.get(key);
    if (!records?.madeUnder(password)) {
      // First write of the key, or one under a new password: every record is sealed under a fresh data key.
      const made = new SealedRecords(password, generateDataKey());
      // A data key that could not be made is not kept for the next write.
      made.dataKey.catch(() => this.#sealed.get(key) === made && this.#sealed.delete(key));
      this.#sealed.set(key, made);
      records = made;
    }
    return encryptValue(value, mapped, password, this.#crypto, records);
  }

  /** Keeps what a decrypting read of the key opened, unless it opened what the key's last writes sealed. */
  #keepSealed(key: string, password: PasswordInput): KeepSealed {
    const generation = this.#sealedGeneration;
    return (dataKey, wrappedKey) => {
      if (generation !== this.#sealedGeneration) {
        return null;
      }
      const current = this.#sealed.get(key);
      if (current?.madeUnder(password) && current.wrapped(wrappedKey)) {
        return current;
      }
      const records = new SealedRecords(password, Promise.resolve(dataKey));
      records.wrappedInto(wrappedKey);
      this.#sealed.set(key, records);
      return records;
    };
  }

  #forgetSealed(): void {
    this.#sealedGeneration += 1;
    this.#sealed.clear();
  }

  #password(): PasswordInput {
    return this.#userStore ? get(this.#userStore).password : null;
  }

  /** The kept form of the key, handed over once. */
  #takeKept(key: string): { stored: unknown; staging: RecordStaging | null } | null {
    const kept = this.#kept?.key === key ? this.#kept : null;
    if (kept) {
      this.#kept = null;
    }
    return kept;
  }

  #dropKept(key: string): void {
    if (this.#kept?.key === key) {
      this.#kept.staging?.stop();
      this.#kept = null;
    }
    this.#ahead.delete(key);
  }

  #requireDriver(): StorageDriver {
    if (!this.#driver) {
      throw new Error('Storage has no driver');
    }
    return this.#driver;
  }
}
