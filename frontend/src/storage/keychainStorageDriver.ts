import { createLocalSecureStore, type SecureKeyValueStore } from './secureKeyValueStore';
import { parseStoredText, type StorageDriver, type StorageInfo } from './storageDriver';

/** Web and mobile driver: each value's JSON text in the device shell's secure key store. */
export class KeychainStorageDriver implements StorageDriver {
  #store: SecureKeyValueStore;

  constructor(store: SecureKeyValueStore = createLocalSecureStore()) {
    this.#store = store;
  }

  async init(prefix = ''): Promise<void> {
    await this.#store.setKeyPrefix(prefix);
  }

  async setKey(key: string, value: unknown): Promise<void> {
    const text = JSON.stringify(value);
    if (text === undefined) {
      throw new Error(`Storage value of ${key} has no JSON form`);
    }
    await this.#store.set(key, text);
  }

  async setText(key: string, text: string): Promise<void> {
    await this.#store.set(key, text);
  }

  async getKey<D = null>(
    key: string,
    defaultValue: D = null as D,
    peek?: (text: string) => void,
  ): Promise<unknown> {
    const text = await this.#store.get(key);
    if (text === null) {
      return defaultValue;
    }
    peek?.(text);
    const value = parseStoredText(key, text);
    return value === undefined ? defaultValue : value;
  }

  getText(key: string): Promise<string | null> {
    return this.#store.get(key);
  }

  async hasKey(key: string): Promise<boolean> {
    if (!key) {
      return false;
    }
    return (await this.#store.keys()).includes(key);
  }

  async removeKey(key: string): Promise<void> {
    await this.#store.remove(key);
  }

  /** Afterwards no entry is left under the prefix; one that is left makes the clear a failure. */
  async clear(): Promise<void> {
    await this.#store.clear();
    const left = (await this.#store.keys()).length;
    if (left > 0) {
      throw new Error(`${left} storage entries left after clearing`);
    }
  }

  info(): StorageInfo {
    return { dataDir: '__keychain__' };
  }
}
