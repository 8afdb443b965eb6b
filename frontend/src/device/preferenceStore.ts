/** The preferences text lives in the web view's local storage, under this store's own group. */
export interface PreferenceKeyValueStore {
  get(key: string): Promise<string | null>;
  set(key: string, value: string): Promise<void>;
  clear(): Promise<void>;
}

const GROUP = 'zemo';

export function createLocalPreferenceStore(
  storage: Storage = globalThis.localStorage,
): PreferenceKeyValueStore {
  const name = (key: string) => `${GROUP}.${key}`;
  return {
    get: async (key) => storage.getItem(name(key)),
    set: async (key, value) => storage.setItem(name(key), value),
    clear: async () => {
      const ours: string[] = [];
      for (let i = 0; i < storage.length; i += 1) {
        const key = storage.key(i);
        if (key?.startsWith(`${GROUP}.`)) {
          ours.push(key);
        }
      }
      ours.forEach((key) => storage.removeItem(key));
    },
  };
}
