// One "page" of the application over a shared set of data files: the real storage service, cryptography, user
// store, token store, synchronisation configuration, unlock (with its recovery) and password change. A new page on
// the same files is what a restart after a crash looks like.
import { get, writable } from 'svelte/store';
import { appConfig, newDefaultToken, OP_DELETED } from '../../config/appConfig';
import { keyDerivationCache } from '../../crypto/index';
import { createUnavailableBiometrics } from '../../device/biometrics';
import { createPasswordAttempts, type PasswordAttempts } from '../../session/passwordAttempts';
import { createVaultLock } from '../../session/vaultLock';
import { vaultCandidateCrypto } from '../../shell/candidateCrypto';
import { createUnlockService } from '../../shell/unlockService';
import { StorageService } from '../../storage/storageService';
import { createUiState, createUserPreferences, createUserStore, type ToastMessage } from '../../stores/index';
import { createSyncConfigStoreInstance } from '../../sync/syncConfigStore';
import { indexBrandCatalogue } from '../../tokens/brands/catalogue';
import type { TokensSyncClient } from '../../tokens/storeServices';
import { TokensStore } from '../../tokens/tokensStore';
import type { TokenRecord } from '../../model/tokenRecord';
import { createPasswordChange } from '../passwordChange';
import { FaultyDriver } from './faultyDriver';

export const OLD_PASSWORD = 'old password, long enough';
export const NEW_PASSWORD = 'new password: ünïcode ✓';

export interface FixtureToken {
  name: string;
  key: string;
  deleted?: boolean;
}

export const FIXTURE_TOKENS: FixtureToken[] = [
  { name: 'Mail <b>&amp;</b> Co', key: 'JBSWY3DPEHPK3PXP' },
  { name: 'Bank ✉ ünïcode', key: 'GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ' },
  { name: 'Old forum', key: 'MFRGGZDFMZTWQ2LK', deleted: true },
];

export interface PageOptions {
  attempts?: PasswordAttempts;
  txid?: string;
  syncer?: TokensSyncClient;
}

export function openPage(files: Map<string, string>, options: PageOptions = {}) {
  // A new process: nothing derived by an earlier page is known.
  keyDerivationCache.clear();
  const driver = new FaultyDriver(files);
  const storage = new StorageService(driver);
  const lock = createVaultLock();
  const user = createUserStore(() => storage, lock);
  storage.setUserStore(user);
  const syncConfig = createSyncConfigStoreInstance(() => storage);
  const syncer = options.syncer ?? {
    syncDown: async () => false as const,
    syncUp: async () => false as const,
  };
  const tokens = new TokensStore(storage, syncer, syncConfig, {
    loadCatalogue: async () => indexBrandCatalogue({}),
    lock,
  });
  const calls: string[] = [];
  const syncManager = {
    stop: async () => void calls.push('stop'),
    startSync: async () => void calls.push('startSync'),
    stopSync: async () => void calls.push('stopSync'),
  };
  const toasts: ToastMessage[] = [];
  const spinners: string[] = [];
  const preferences = createUserPreferences(() => ({
    get: async () => null,
    set: async () => {},
    clear: async () => {},
  }));
  const isLoggedIn = writable(false);
  const unlock = createUnlockService({
    appConfig,
    platform: () => 'web',
    storage,
    crypto: vaultCandidateCrypto,
    user,
    preferences: preferences as never,
    tokens,
    syncConfig,
    syncManager: () => syncManager,
    appState: createUiState() as never,
    isLoggedIn,
    biometrics: writable({ info: null, available: false, inProgress: false }),
    biometricService: createUnavailableBiometrics(),
    searchTerm: writable(''),
    toastStore: { add: (toast) => void toasts.push(toast) },
    lock,
    attempts: options.attempts ?? createPasswordAttempts(),
    navigate: () => {},
    translate: (key) => key,
  });
  const change = createPasswordChange({
    appConfig,
    storage,
    user,
    tokens,
    syncConfig,
    syncManager,
    busyState: {
      startSpinner: (name) => void spinners.push(`+${name}`),
      stopSpinner: (name) => void spinners.push(`-${name}`),
    },
    lock,
    newTxid: options.txid ? () => options.txid as string : undefined,
  });
  return {
    files,
    driver,
    storage,
    user,
    tokens,
    syncConfig,
    syncManager,
    calls,
    toasts,
    spinners,
    lock,
    isLoggedIn,
    unlock,
    change,
    /** Every token with its name and key, deleted ones marked, in name order. */
    vaultContents(): FixtureToken[] {
      const all = [...tokens.getTokens(), ...tokens.getTokens(undefined, true)];
      return all
        .map((record) => ({
          name: String(record.__decrypted?.name),
          key: String(record.__decrypted?.key),
          ...(record.lastOp === OP_DELETED ? { deleted: true } : {}),
        }))
        .sort((a, b) => a.name.localeCompare(b.name));
    },
    syncFlags() {
      const { isLocalStateDirty, hasPasswordChange } = get(syncConfig);
      return { isLocalStateDirty, hasPasswordChange };
    },
    close: () => unlock.destroy(),
  };
}

export type ChangePage = ReturnType<typeof openPage>;

function tokenRecord(token: FixtureToken): TokenRecord {
  const record = newDefaultToken();
  return {
    ...record,
    id: crypto.randomUUID(),
    __decrypted: { ...record.__decrypted!, name: token.name, key: token.key },
  };
}

/** The data files of a vault set up with `password`, holding `tokens`, with synchronisation on or off. */
export async function vaultFiles(
  password = OLD_PASSWORD,
  tokens: FixtureToken[] = FIXTURE_TOKENS,
  syncEnabled = true,
): Promise<Map<string, string>> {
  const files = new Map<string, string>();
  const page = openPage(files);
  if (!(await page.unlock.unlockVault(password, 'old hint'))) {
    throw new Error('the fixture vault was not created');
  }
  for (const token of tokens) {
    const record = tokenRecord(token);
    if (!(await page.tokens.addTokenConfig(record)).ok) {
      throw new Error('a fixture token was not stored');
    }
    if (token.deleted && !(await page.tokens.deleteTokenConfig(record.id)).ok) {
      throw new Error('a fixture token was not deleted');
    }
  }
  page.syncConfig.update((config) => ({
    ...config,
    enabled: syncEnabled,
    isLocalStateDirty: false,
    hasPasswordChange: false,
  }));
  if (!(await page.syncConfig.save()).ok) {
    throw new Error('the fixture configuration was not stored');
  }
  page.close();
  return files;
}

/** What a password change leaves behind: its copies and its journal. */
export function leftovers(files: Map<string, string>): string[] {
  return [...files.keys()].filter((key) => /^(work|bkp)_/.test(key) || key === 'pwd_change_journal').sort();
}
