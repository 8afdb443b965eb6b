import { get, writable, type Readable, type Writable } from 'svelte/store';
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
  createSyncApiClient,
  createSyncConfigStore,
  createSyncStatusStore,
  createTimeSkewStore,
} from '../sync/index';
import type { BiometricsState } from '../device/biometrics';
import type { TokenRecord } from '../model/tokenRecord';
import { vaultLock } from '../session/vaultLock';
import type { StorageService } from '../storage/index';
import { createTokensStore, serializeState, type VaultDocument } from '../tokens/index';
import { createUpdateStateStore } from '../updates/updateState';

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

export interface ShellInputs {
  storage: StorageService;
  isScannerSupported: Readable<boolean | null>;
  appInfo: ApplicationInfo;
}

/** Every published value except `syncManager`, which exists only once its component has bound it. */
export function createShellServices({ storage, isScannerSupported, appInfo }: ShellInputs) {
  const syncConfig = createSyncConfigStore(storage);
  const timeSkew = createTimeSkewStore();
  const isLoggedIn = writable(false);
  const syncer = createSyncApiClient({
    appConfig,
    syncConfig,
    timeSkew,
    preferences,
    isLoggedIn,
    serializeState: (vault: VaultDocument) => serializeState(vault),
  });
  const tokens = createTokensStore(storage, syncer, syncConfig, { clockSkew: () => get(timeSkew).skew });
  storage.setUserStore?.(user);
  // The record being edited holds its key: it goes with the lock like every other secret.
  const editedKey = writable<TokenRecord | undefined>(undefined);
  vaultLock.onLocked(() => editedKey.set(undefined));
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
    isLoggedIn,
    timeSkew,
    syncConfig,
    syncState: createSyncStatusStore(syncConfig),
    syncer,
    tokens,
    editedKey,
    showWarning,
    showNextToken,
    updateState: createUpdateStateStore({ appConfig, appInfo }),
    bodySize: writable({ height: 0, width: 0 }),
    searchTerm: writable(''),
    timer,
    remainingSeconds,
    isScannerSupported,
    toastStore,
  };
  return services;
}

export type ShellServices = ReturnType<typeof createShellServices>;
export type WritableOf<K extends keyof ShellServices> =
  ShellServices[K] extends Writable<infer T> ? Writable<T> : never;
