// The context the sync settings view takes, over a configuration store the test holds.
import { get, writable } from 'svelte/store';
import { vi } from 'vitest';
import { appConfig } from '../../../config/appConfig';
import { createFeatureSettings } from '../../../config/features';
import { initialUiState, type ToastMessage } from '../../../stores/index';
import {
  createSyncStatusStore,
  createTimeSkewStoreInstance,
  syncConfigDefaults,
  type SyncConfiguration,
} from '../../../sync/index';

export const OLD_KEY = 'jyx_acct1_user1_sid1_0123abcd';

export function scanContext(changes: Partial<SyncConfiguration> = {}) {
  const base = syncConfigDefaults();
  const config = writable<SyncConfiguration>({
    ...base,
    enabled: true,
    clientId: 'c1',
    __decrypted: { ...base.__decrypted, apiKey: OLD_KEY, accountId: 'acct1', userId: 'user1' },
    ...changes,
  });
  const stored: SyncConfiguration[] = [];
  const syncConfig = Object.assign(config, {
    save: async () => {
      stored.push(structuredClone(get(config)));
      return { ok: true };
    },
  });
  const toasts: ToastMessage[] = [];
  const manager = { startSync: vi.fn(async () => undefined), stop: vi.fn(async () => undefined) };
  const context = new Map<unknown, unknown>(
    Object.entries({
      appConfig,
      features: createFeatureSettings(),
      appState: writable({ ...initialUiState(), contentState: 'ready' as const }),
      syncConfig,
      syncState: createSyncStatusStore(config),
      syncer: { ping: vi.fn(async () => true) },
      syncManager: manager,
      user: writable({ password: new TextEncoder().encode('a long password'), passwordHint: '' }),
      isScannerSupported: writable<boolean | null>(true),
      timeSkew: createTimeSkewStoreInstance(),
      toastStore: { add: (toast: ToastMessage) => toasts.push(toast), clear: () => (toasts.length = 0) },
    }),
  );
  return { context, config, stored, toasts, manager };
}
