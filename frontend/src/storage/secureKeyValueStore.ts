/** The device shell's key store with a name prefix: the keychain on devices, local storage on the web. */
export interface SecureKeyValueStore {
  setKeyPrefix(prefix: string): Promise<void>;
  set(key: string, value: string): Promise<void>;
  get(key: string): Promise<string | null>;
  remove(key: string): Promise<void>;
  /** The stored names with the prefix cut off. */
  keys(): Promise<string[]>;
  /** Removes every entry under the prefix, and nothing else. */
  clear(): Promise<void>;
}

/** The web platform's store: the web view's local storage, every name carrying the prefix. */
export function createLocalSecureStore(storage: Storage = globalThis.localStorage): SecureKeyValueStore {
  let prefix = '';
  const ownNames = (): string[] => {
    const names: string[] = [];
    for (let i = 0; i < storage.length; i += 1) {
      const name = storage.key(i);
      if (name !== null && name.startsWith(prefix)) {
        names.push(name);
      }
    }
    return names;
  };
  return {
    setKeyPrefix: async (next) => {
      prefix = next;
    },
    set: async (key, value) => storage.setItem(prefix + key, value),
    get: async (key) => storage.getItem(prefix + key),
    remove: async (key) => storage.removeItem(prefix + key),
    keys: async () => ownNames().map((name) => name.slice(prefix.length)),
    clear: async () => {
      for (const name of ownNames()) {
        storage.removeItem(name);
      }
    },
  };
}
