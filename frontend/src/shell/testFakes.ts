// Small in-memory stand-ins for the storage service, vault cryptography, user store and token store.
import { get, writable } from 'svelte/store';
import { EncryptionFormatError } from '../crypto/failures';
import { createVaultLock } from '../session/vaultLock';
import { STORED, storageFailure, storageSuccess } from '../storage/storageResult';
import type { StorageStatus } from '../storage/storageService';
import type { VaultLoadOutcome, VaultSaveOutcome } from '../tokens/index';
import type { CandidateCrypto } from './witness';
import type { PreferencesValue, UserValue } from './types';

const text = (password: Uint8Array | string | null) =>
  typeof password === 'string' ? password : password ? new TextDecoder().decode(password) : '';

/**
 * "Encryption" tags each secret part and its configuration with the password. As with the real cryptography,
 * another password fails to unwrap the configuration's key; a text that still does not open behind it is damaged.
 */
export function createFakeVault(initialFiles: Record<string, string> = {}) {
  const files = new Map<string, string>(Object.entries(initialFiles));
  const writes: string[] = [];
  const lock = createVaultLock();
  /** While true, the folder cannot be searched: every call fails, none can tell whether a key is there. */
  const sealed = { value: false };
  const status = writable<StorageStatus>('');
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
    restoreEncryptionConfig: async (password, stored) => ({
      encryptionKey:
        (stored as { sealedFor?: string } | null)?.sealedFor === text(password)
          ? ({ pw: text(password) } as unknown as CryptoKey)
          : null,
    }),
    parseEnvelope: (envelope) => {
      const parsed = JSON.parse(envelope);
      if (parsed.encryptionConfig?.format > 4) {
        throw new EncryptionFormatError();
      }
      return parsed;
    },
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
      if (sealed.value) {
        status.set('error');
        return storageFailure('hasKey', key, 'Permission denied');
      }
      status.set('ready');
      return storageSuccess(files.has(key));
    },
    async getKey(key: string, defaultValue: unknown = null, _useRecord = true, decrypt = true) {
      const raw = files.get(key);
      if (sealed.value) {
        status.set('error');
        return storageFailure('getKey', key, 'Permission denied');
      }
      if (raw === undefined) {
        status.set('ready');
        return storageSuccess(defaultValue);
      }
      try {
        const parsed = JSON.parse(raw);
        // A secret part in clear is never taken from a file.
        delete parsed.__decrypted;
        if (!decrypt || !parsed.__encrypted) {
          status.set('ready');
          return storageSuccess(parsed);
        }
        const envelope = crypto.parseEnvelope(parsed.__encrypted);
        const value = await crypto.decryptSecretPart(
          envelope.encryptedB64,
          { pw: text(get(user).password) } as never,
          new Uint8Array(),
        );
        status.set('ready');
        return storageSuccess({ ...parsed, __decrypted: value });
      } catch (error) {
        status.set('error');
        return storageFailure('getKey', key, error);
      }
    },
    // Keeps nothing: the next read reads the file again.
    readKept(key: string) {
      return storage.getKey(key, null, true, false);
    },
    forgetKept() {},
    async setKey(key: string, value: Record<string, unknown>, encrypt = true) {
      try {
        if (sealed.value) {
          throw new Error('Permission denied');
        }
        let stored: Record<string, unknown> = value;
        if (encrypt) {
          const { __decrypted, ...rest } = value;
          stored = {
            ...rest,
            __encryptionConfig: { sealedFor: text(get(user).password) },
            __encrypted: seal(__decrypted ?? {}),
          };
        }
        files.set(key, JSON.stringify(stored));
        writes.push(key);
        status.set('ready');
        return STORED;
      } catch (error) {
        status.set('error');
        return storageFailure('setKey', key, error);
      }
    },
    async copyKey(from: string, to: string) {
      const raw = files.get(from);
      if (sealed.value || raw === undefined) {
        status.set('error');
        return storageFailure('copyKey', from, sealed.value ? 'Permission denied' : 'Copy: key not found');
      }
      files.set(to, raw);
      writes.push(to);
      status.set('ready');
      return STORED;
    },
    async removeKey(key: string) {
      if (sealed.value) {
        return storageFailure('removeKey', key, 'Permission denied');
      }
      files.delete(key);
      return STORED;
    },
    encryptFields: async (_key: string, value: unknown) => value,
    decryptFields: async (_key: string, value: unknown) => value,
  };

  lock.onLocked(() => user.update((value) => ({ ...value, password: '' })));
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
    async loadFromStorage(): Promise<VaultLoadOutcome> {
      const read = await storage.getKey('secrets', { config: [] });
      const doc = read.ok ? (read.value as { config?: unknown } | null) : null;
      loaded = Array.isArray(doc?.config);
      records = loaded ? (doc?.config as unknown[]) : [];
      return loaded
        ? { ok: true, stored: files.has('secrets') }
        : {
            ok: false,
            reason: 'unreadable',
            detail: 'unreadable',
            textKey: read.ok ? undefined : read.textKey,
          };
    },
    async saveToStorage(): Promise<VaultSaveOutcome> {
      if (!loaded) {
        return { ok: false, reason: 'notLoaded', detail: 'not loaded' };
      }
      const written = await storage.setKey('secrets', { config: records, __decrypted: {} });
      return written.ok
        ? { ok: true, syncStateSaved: true }
        : { ok: false, reason: 'notWritten', detail: written.reason };
    },
    isSetTokensConfig: () => loaded,
    refresh: () => tokenValue.update((v) => ({ version: v.version + 1 })),
    records: () => records,
  };
  lock.onLocked(() => {
    loaded = false;
    records = [];
  });

  const prefs = writable<PreferencesValue>({ appForcedLogoutPeriod: 600000, clearSearchFieldPeriod: 60000 });
  const preferences = Object.assign(prefs, {
    async load() {},
    async setKey(key: string, value: unknown) {
      prefs.update((p) => ({ ...p, [key]: value }));
    },
  });

  return { files, writes, storage, crypto, user: userStore, tokens, preferences, lock, sealed };
}
