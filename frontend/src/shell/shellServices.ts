import { writable, type Readable, type Writable } from 'svelte/store';
import { appConfig } from '../config/appConfig';
import { createFeatureSettings } from '../config/features';
import {
  appState,
  busyState,
  preferences,
  remainingSeconds,
  showNextToken,
  showWarning,
  timer,
  toastStore,
  user,
} from '../stores/index';
import {
  createDisabledSyncApiClient,
  createSyncConfigStore,
  createSyncStatusStore,
  createTimeSkewStore,
  type SyncApiClient,
  type SyncConfigStore,
} from '../sync/index';
import type { ContextKey } from './context';
import type { BiometricsState, StorageLike, TokensLike } from './types';
import { createReadOnlyVault } from './vaultStandIn';

export interface ApplicationInfo {
  name: string;
  id: string;
  build: number | string;
  version: string;
}

export const defaultAppInfo = (): ApplicationInfo => ({
  name: 'ZEMO - Web',
  id: 'zemo-desktop-web',
  build: 0,
  version: appConfig.version,
});

type TokensFactory = (storage: StorageLike, syncer: SyncApiClient, syncConfig: SyncConfigStore) => TokensLike;

// The token store is its own module; the page still starts (read-only vault) in a build without it.
const tokenModules = import.meta.glob<{ createTokensStore?: TokensFactory }>(
  ['../tokens/*.ts', '!../tokens/*.test.ts', '!../tokens/*.bench.ts'],
  { eager: true },
);
const createTokensStore: TokensFactory | undefined = Object.values(tokenModules).find(
  (module) => typeof module.createTokensStore === 'function',
)?.createTokensStore;

export interface ShellInputs {
  storage: StorageLike;
  isScannerSupported: Readable<boolean | null>;
  appInfo: ApplicationInfo;
}

/** Every published value except `syncManager`, which exists only once its component has bound it. */
export function createShellServices({ storage, isScannerSupported, appInfo }: ShellInputs) {
  const syncConfig = createSyncConfigStore();
  const syncer = createDisabledSyncApiClient();
  const tokens = createTokensStore
    ? createTokensStore(storage, syncer, syncConfig)
    : createReadOnlyVault(storage, appConfig.storageKey);
  storage.setUserStore?.(user);
  const services = {
    appConfig,
    features: createFeatureSettings(),
    appInfo,
    appState,
    busyState,
    storage,
    preferences,
    user,
    biometrics: writable<BiometricsState>({ info: null, available: false, inProgress: false }),
    isLoggedIn: writable(false),
    timeSkew: createTimeSkewStore(),
    syncConfig,
    syncState: createSyncStatusStore(syncConfig),
    syncer,
    tokens,
    editedKey: writable<unknown>(undefined),
    showWarning,
    showNextToken,
    // The update checker is not part of this build yet: nothing is ever offered.
    updateState: writable({ available: false }),
    bodySize: writable({ height: 0, width: 0 }),
    searchTerm: writable(''),
    timer,
    remainingSeconds,
    isScannerSupported,
    toastStore,
  } satisfies Partial<Record<ContextKey, unknown>>;
  return services;
}

export type ShellServices = ReturnType<typeof createShellServices>;
export type WritableOf<K extends keyof ShellServices> =
  ShellServices[K] extends Writable<infer T> ? Writable<T> : never;
