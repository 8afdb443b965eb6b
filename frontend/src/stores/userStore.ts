import { get, writable, type Writable } from 'svelte/store';
import { appConfig } from '../config/appConfig';
import { vaultLock, type VaultLock } from '../session/vaultLock';
import type { StorageResult } from '../storage/storageResult';

export interface UserStoreValue {
  /** UTF-8 bytes while unlocked; the empty text after a lock; the stored text briefly before a biometric unlock. */
  password: Uint8Array | string | null;
  passwordHint: string;
}

/** The plain record under "user_config"; each field only when non-empty. */
export interface UserRecord {
  passwordHint?: string;
  password?: string;
}

/** What the user store needs of the storage service: plain reads and writes. */
export interface UserRecordStorage {
  getKey(
    key: string,
    defaultValue?: unknown,
    useRecordConfig?: boolean,
    decrypt?: boolean,
  ): Promise<StorageResult<unknown>>;
  setKey(key: string, value: unknown, encrypt?: boolean): Promise<StorageResult<void>>;
}

export interface UserStore extends Writable<UserStoreValue> {
  dump(): UserStoreValue;
  /** True when the record was written (on desktop and web it holds the hint alone). */
  store(): Promise<boolean>;
  load(): Promise<void>;
  delete(reset?: boolean): Promise<void>;
  storeHint(hint: string): Promise<void>;
}

export function initialUserValue(): UserStoreValue {
  return { password: null, passwordHint: '' };
}

/** Only the phones' secure key store may hold the password; everywhere else the record keeps the hint alone. */
function mayStorePassword(): boolean {
  return appConfig.platform === 'ios' || appConfig.platform === 'android';
}

function passwordText(password: UserStoreValue['password']): string {
  if (!password) {
    return '';
  }
  return typeof password === 'string' ? password : new TextDecoder().decode(password);
}

function asRecord(value: unknown): UserRecord | null {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as UserRecord) : null;
}

export function createUserStore(
  storage: () => UserRecordStorage | null,
  lock: VaultLock = vaultLock,
): UserStore {
  const store = writable<UserStoreValue>(initialUserValue());
  lock.onLocked(() => store.update((value) => ({ ...value, password: '' })));

  function requireStorage(): UserRecordStorage {
    const service = storage();
    if (!service) {
      throw new Error('No storage service');
    }
    return service;
  }

  async function readRecord(): Promise<UserRecord | null> {
    const read = await requireStorage().getKey(appConfig.userStorageKey, null, false, false);
    if (!read.ok) {
      // An unreadable record is not an empty one: writing over it would lose the stored hint.
      throw new Error('User record unreadable');
    }
    return asRecord(read.value);
  }

  async function writeRecord(record: UserRecord): Promise<void> {
    if (!(await requireStorage().setKey(appConfig.userStorageKey, record, false)).ok) {
      throw new Error('User record not written');
    }
  }

  async function storeRecord(): Promise<boolean> {
    const current = get(store);
    const record: UserRecord = {};
    if (current.passwordHint) {
      record.passwordHint = current.passwordHint;
    }
    const password = mayStorePassword() ? passwordText(current.password) : '';
    if (password) {
      record.password = password;
    }
    try {
      await writeRecord(record);
      return true;
    } catch (error) {
      // The in-memory password stays: dropping it would make every later encrypted save fail unseen.
      console.error('Failed to store user details, resetting userStore', error);
      return false;
    }
  }

  async function load(): Promise<void> {
    try {
      const record = await readRecord();
      if (record) {
        store.update((current) => ({ ...current, ...record }));
      }
    } catch {
      console.error('Failed to read stored user details, resetting userStore');
      store.set(initialUserValue());
    }
  }

  async function deleteRecord(reset = true): Promise<void> {
    try {
      const record = await readRecord();
      const kept: UserRecord = record?.passwordHint ? { passwordHint: record.passwordHint } : {};
      // A desktop unlock asks for this every time: a record that holds nothing more is not written again.
      if (!record || Object.keys(record).length !== Object.keys(kept).length) {
        await writeRecord(kept);
      }
    } catch {
      console.error('Failed to read stored user details, resetting userStore');
    }
    if (reset) {
      store.set(initialUserValue());
    }
  }

  async function storeHint(hint: string): Promise<void> {
    try {
      const record = await readRecord();
      const next: UserRecord = { passwordHint: hint };
      if (record?.password) {
        next.password = record.password;
      }
      await writeRecord(next);
      store.set(get(store));
    } catch (error) {
      console.error('Failed to storeHint in user details, resetting userStore', error);
    }
  }

  return {
    subscribe: store.subscribe,
    set: store.set,
    update: store.update,
    dump: () => get(store),
    store: storeRecord,
    load,
    delete: deleteRecord,
    storeHint,
  };
}

let userRecordStorage: UserRecordStorage | null = null;

/** Start-up hands over the storage service, which in turn holds this store (`setUserStore`). */
export function setUserRecordStorage(storage: UserRecordStorage | null): void {
  userRecordStorage = storage;
}

export const user: UserStore = createUserStore(() => userRecordStorage);
