import { cleanup, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, expect, it } from 'vitest';
import { navigate } from '../../shell/router';
import { useEnglish } from '../shared/testContext';
import SyncSettingsView from './SyncSettingsView.svelte';
import { scanContext } from './testing/syncSettingsContext';

beforeEach(() => {
  useEnglish();
  navigate('/syncsettings');
});
afterEach(() => {
  cleanup();
  navigate('/');
});

it('says a refused download is not syncing, and why; once a download is taken in it syncs again', async () => {
  const h = scanContext({
    isRegistered: true,
    isErrorState: true,
    lastError: 'sync.refusedReusedEnvelope',
  });
  render(SyncSettingsView, { context: h.context });
  const status = screen.getByTestId('sync-status');
  expect(status.textContent).toContain('Not syncing');
  expect(screen.getByTestId('sync-failure-reason').textContent).toBe(
    'The shared data holds copied encrypted records and was refused as tampered with. Nothing was changed.',
  );
  expect(status.textContent).not.toContain('Syncing normally');
  // Any other failure keeps the general reason.
  h.config.update((config) => ({ ...config, lastError: 'error.cannotDecryptPwdChange' }));
  await screen.findByText('Invalid password or access key, or cannot reach server');
  h.config.update((config) => ({ ...config, isErrorState: false, lastError: '' }));
  await screen.findByText('Syncing normally');
});
