// Small in-memory stand-ins for the storage service, vault cryptography, user store and token store.
import { get, writable } from 'svelte/store';
import type { CandidateCrypto } from './witness';
import type { PreferencesValue, UserValue } from './types';

const text = (password: Uint8Array | string | null) =>
  typeof password === 'string' ? password : password ? new TextDecoder().decode(password) : '';

/** "Encryption" tags each secret part with the password; decrypting with another password fails. */
export function createFakeVault(initialFiles: Record<string, string> = {}) {
  const files = new Map<string, string>(Object.entries(initialFiles));
  const writes: string[] = [];
  const status = writable('');
  const user = writable<UserValue>({ password: null, passwordHint: '' });

  const seal = (value: unknown) => {
    const password = text(get(user).password);
    if (!password) {
      throw new Error('locked');
    }
    const inner = JSON.stringify({ pw: password, value });
    return JSON.stringify({ encryptedB64: inner, encryptionConfig: { encryptionIv: [] } });
  };
  const crypto: CandidateCrypto = {
    readStoredConfig: (stored) => stored,
    restoreEncryptionConfig: async (password) => ({
      encryptionKey: { pw: text(password) } as unknown as CryptoKey,
    }),
    parseEnvelope: (envelope) => JSON.parse(envelope),
    decryptSecretPart: async (b64, key) => {
      const inner = JSON.parse(b64);
      if (inner.pw !== (key as unknown as { pw: string }).pw) {
        throw new Error('tag mismatch');
      }
      return inner.value;
    },
  };

  const storage = {
    subscribe: status.subscribe,
    async hasKey(key: string) {
      status.set('ready');
      return files.has(key);
    },
    async getKey(key: string, defaultValue: unknown = null, _useRecord = true, decrypt = true) {
      const raw = files.get(key);
      if (raw === undefined) {
        status.set('ready');
        return defaultValue;
      }
      try {
        const parsed = JSON.parse(raw);
        if (!decrypt || !parsed.__encrypted) {
          status.set('ready');
          return parsed;
        }
        const envelope = JSON.parse(parsed.__encrypted);
        const value = await crypto.decryptSecretPart(
          envelope.encryptedB64,
          { pw: text(get(user).password) } as never,
          new Uint8Array(),
        );
        status.set('ready');
        return { ...parsed, __decrypted: value };
      } catch {
        status.set('error');
        return defaultValue;
      }
    },
    async setKey(key: string, value: Record<string, unknown>, encrypt = true) {
      try {
        let stored: Record<string, unknown> = value;
        if (encrypt) {
          const { __decrypted, ...rest } = value;
          stored = { ...rest, __encryptionConfig: { fake: 1 }, __encrypted: seal(__decrypted ?? {}) };
        }
        files.set(key, JSON.stringify(stored));
        writes.push(key);
        status.set('ready');
        return true;
      } catch {
        status.set('error');
        return false;
      }
    },
  };

  const userStore = Object.assign(user, {
    async load() {
      const raw = files.get('user_config');
      if (raw) {
        user.update((value) => ({ ...value, ...JSON.parse(raw) }));
      }
    },
    async delete() {
      const hint = JSON.parse(files.get('user_config') ?? '{}').passwordHint;
      files.set('user_config', JSON.stringify(hint ? { passwordHint: hint } : {}));
      writes.push('user_config');
    },
    async storeHint(hint: string) {
      files.set('user_config', JSON.stringify({ passwordHint: hint }));
      writes.push('user_config');
    },
  });

  let loaded = false;
  let records: unknown[] = [];
  const tokenValue = writable({ version: 0 });
  const tokens = {
    subscribe: tokenValue.subscribe,
    async loadFromStorage() {
      const doc = (await storage.getKey('secrets', { config: [] })) as { config: unknown[] } | null;
      loaded = get(status) !== 'error' && doc !== null;
      records = loaded ? (doc as { config: unknown[] }).config : [];
      return loaded ? (true as const) : undefined;
    },
    isSetTokensConfig: () => loaded,
    refresh: () => tokenValue.update((v) => ({ version: v.version + 1 })),
    unload() {
      loaded = false;
      records = [];
    },
    records: () => records,
  };

  const prefs = writable<PreferencesValue>({ appForcedLogoutPeriod: 600000, clearSearchFieldPeriod: 60000 });
  const preferences = Object.assign(prefs, {
    async load() {},
    async setKey(key: string, value: unknown) {
      prefs.update((p) => ({ ...p, [key]: value }));
    },
  });

  return { files, writes, storage, crypto, user: userStore, tokens, preferences };
}
