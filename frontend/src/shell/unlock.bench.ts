// Unlock of a 100-token vault through the real storage service, cryptography and token store (keychain driver
// over local storage): time from the submitted password to the list being ready, and the PBKDF2 runs it spends.
import { writable } from 'svelte/store';
import { afterAll, bench, describe } from 'vitest';
import { appConfig, newDefaultToken } from '../config/appConfig';
import { keyDerivationCache } from '../crypto/index';
import { createUnavailableBiometrics } from '../device/biometrics';
import { KeychainStorageDriver, StorageService } from '../storage/index';
import { createUserStore, createUserPreferences, createUiState } from '../stores/index';
import { createVaultLock } from '../session/vaultLock';
import { createSyncConfigStoreInstance } from '../sync/syncConfigStore';
import { TokensStore } from '../tokens/index';
import { vaultCandidateCrypto } from './candidateCrypto';
import { createUnlockService } from './unlockService';

const PASSWORD = 'benchmark password 1';
const storage = new StorageService(new KeychainStorageDriver());
await storage.init(appConfig.storageKeyPrefix);
const user = createUserStore(() => storage);
storage.setUserStore(user);
const syncConfig = createSyncConfigStoreInstance(() => storage);
const lock = createVaultLock();
const syncer = { syncDown: async () => false as const, syncUp: async () => false as const };
const tokens = new TokensStore(storage, syncer, syncConfig, {
  loadCatalogue: async () => ({}) as never,
  lock,
});
const preferences = createUserPreferences(() => ({
  get: async () => null,
  set: async () => {},
  clear: async () => {},
}));

function newService() {
  return createUnlockService({
    appConfig,
    platform: () => 'web',
    storage,
    crypto: vaultCandidateCrypto,
    user,
    preferences: preferences as never,
    tokens,
    syncConfig,
    syncManager: () => undefined,
    appState: createUiState() as never,
    isLoggedIn: writable(false),
    biometrics: writable({ info: null, available: false, inProgress: false }),
    biometricService: createUnavailableBiometrics(),
    searchTerm: writable(''),
    lock,
    toastStore: { add: () => {} },
    navigate: () => {},
    translate: (key) => key,
  });
}

// Set up once: first run, then 100 tokens saved.
await newService().unlockVault(PASSWORD, null);
const records = Array.from({ length: 100 }, (_, i) => {
  const record = newDefaultToken();
  Object.assign(record, { id: crypto.randomUUID(), lastOp: 1, cts: Date.now(), mts: Date.now() });
  record.__decrypted = {
    name: `Account ${i}`,
    key: 'GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ',
    group: 'default',
    icon: '',
    iconName: '',
  };
  return record;
});
tokens.setTokensConfig(records);
await tokens.saveToStorage(false);

let derivations = 0;
const subtle = crypto.subtle;
const deriveBits = subtle.deriveBits.bind(subtle);
subtle.deriveBits = ((...args: Parameters<SubtleCrypto['deriveBits']>) => {
  if ((args[0] as { name?: string }).name === 'PBKDF2') {
    derivations += 1;
  }
  return deriveBits(...args);
}) as SubtleCrypto['deriveBits'];

let runs = 0;
let pbkdf2Time = 0;
afterAll(() => {
  console.log(
    `PBKDF2 runs per unlock: ${derivations / Math.max(runs, 1)} (files read encrypted: encrypt, secrets, sync_config)`,
  );
  console.log(`one PBKDF2 alone: ${pbkdf2Time.toFixed(1)} ms`);
});

describe('unlock of a 100-token vault', () => {
  bench(
    'password submitted to list ready',
    async () => {
      // A reload starts with an empty derivation cache.
      keyDerivationCache.clear();
      user.set({ password: '', passwordHint: '' });
      const service = newService();
      if (!(await service.unlockVault(PASSWORD, null)) || tokens.getTokensCount() !== 100) {
        throw new Error('unlock failed');
      }
      service.destroy();
      runs += 1;
    },
    { iterations: 3, warmupIterations: 0, time: 0 },
  );

  bench(
    'one PBKDF2 derivation',
    async () => {
      const material = await subtle.importKey('raw', new TextEncoder().encode(PASSWORD), 'PBKDF2', false, [
        'deriveBits',
      ]);
      const start = performance.now();
      await deriveBits(
        { name: 'PBKDF2', hash: 'SHA-256', salt: new Uint8Array(16), iterations: 600002 },
        material,
        256,
      );
      pbkdf2Time = performance.now() - start;
    },
    { iterations: 3, warmupIterations: 0, time: 0 },
  );
});
