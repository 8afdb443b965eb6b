import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { get } from 'svelte/store';
import { afterEach, beforeEach, expect, it } from 'vitest';
import { currentPath, navigate } from '../../shell/router';
import { setQrScanner } from '../add/scanner';
import { useEnglish } from '../shared/testContext';
import SyncKeyScanView from './SyncKeyScanView.svelte';
import SyncSettingsView from './SyncSettingsView.svelte';
import { scanContext } from './testing/syncSettingsContext';

const SCANNED_KEY = 'jyx_acct2_user5_sid2_4567abcd';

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
