import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { get, writable } from 'svelte/store';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { appConfig } from '../../config/appConfig';
import { createFeatureSettings } from '../../config/features';
import { currentPath, navigate } from '../../shell/router';
import { initialUiState, type ToastMessage } from '../../stores/index';
import {
  createSyncStatusStore,
  createTimeSkewStoreInstance,
  syncConfigDefaults,
  type SyncConfiguration,
} from '../../sync/index';
import { setQrScanner } from '../add/scanner';
import { useEnglish } from '../shared/testContext';
import SyncKeyScanView from './SyncKeyScanView.svelte';
import SyncSettingsView from './SyncSettingsView.svelte';

const OLD_KEY = 'jyx_acct1_user1_sid1_0123abcd';
const SCANNED_KEY = 'jyx_acct2_user5_sid2_4567abcd';

function scanContext() {
  const base = syncConfigDefaults();
  const config = writable<SyncConfiguration>({
    ...base,
    enabled: true,
    clientId: 'c1',
    __decrypted: { ...base.__decrypted, apiKey: OLD_KEY, accountId: 'acct1', userId: 'user1' },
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

beforeEach(() => {
  useEnglish();
  setQrScanner({
    checkPermission: async () => 'granted',
    requestPermission: async () => 'granted',
    scanOne: async () => SCANNED_KEY,
  });
});

afterEach(() => {
  cleanup();
  setQrScanner(null);
  navigate('/');
});

it('a key scanned from the sync settings is stored and applied, as its toast says', async () => {
  const h = scanContext();
  navigate('/syncsettings');
  render(SyncSettingsView, { context: h.context });
  await fireEvent.click(screen.getByRole('button', { name: /Open Synchronization configuration/ }));
  await fireEvent.click(screen.getByRole('button', { name: /Scan access key QRCode/ }));
  expect(get(currentPath)).toBe('/syncsettings/scankey');

  cleanup();
  render(SyncKeyScanView, { context: h.context });
  await waitFor(() => expect(get(currentPath)).toBe('/syncsettings?scan=success'));
  expect(h.toasts.map((toast) => toast.message)).toEqual([
    'Access key was scanned and added to your configuration',
  ]);

  cleanup();
  render(SyncSettingsView, { context: h.context });
  await waitFor(() => expect(h.manager.startSync).toHaveBeenCalledTimes(1), { timeout: 3000 });
  expect(get(currentPath)).toBe('/syncsettings');
  expect(h.stored).toHaveLength(1);
  expect(h.stored[0]).toMatchObject({
    enabled: true,
    __decrypted: { apiKey: SCANNED_KEY, accountId: 'acct2', userId: 'user5' },
  });
});
