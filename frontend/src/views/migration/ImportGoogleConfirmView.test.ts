import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { buildMigrationUri } from '../../migration/migrationUri';
import { currentPath, navigate } from '../../shell/router';
import type { TokenRecord } from '../../model/tokenRecord';
import { createFakeTokens, createViewContext, useEnglish } from '../shared/testContext';
import ImportGoogleConfirmView from './ImportGoogleConfirmView.svelte';

const KEY = 'JBSWY3DPEHPK3PXP';

beforeEach(() => {
  useEnglish();
  navigate('/importgoogle/confirm');
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function renderConfirm(scannedString: string) {
  const tokens = createFakeTokens();
  const imported: unknown[] = [];
  const store = Object.assign(tokens, {
    importRecords: async (records: TokenRecord[]) => {
      imported.push(...records);
      const counts = {
        processed: records.length,
        total: records.length,
        added: records.length,
        deleted: 0,
        modified: 0,
      };
      return { ok: true as const, result: { config: records, ...counts }, syncStateSaved: true };
    },
  });
  const view = createViewContext(store);
  view.appState.update((state) => ({ ...state, listMode: 'undelete' }));
  render(ImportGoogleConfirmView, { props: { scannedString }, context: view.context });
  return { view, imported };
}

describe('Google import confirmation', () => {
  it('asks to import the supported accounts, names how many are refused, and imports them on confirmation', async () => {
    const link = buildMigrationUri([
      { type: 'totp', name: 'main', issuer: 'Acme', secret: KEY },
      { type: 'hotp', name: 'counter', secret: KEY, counter: 1 },
      { type: 'totp', name: 'other', secret: KEY },
    ]);
    const { view, imported } = renderConfirm(link);
    const dialog = await screen.findByRole('dialog');
    expect(dialog.textContent).toContain('2 record(s) extracted from these QRCodes.');
    expect(dialog.textContent).toContain('1 account(s) use a kind of code that ZEMO cannot show');
    await fireEvent.click(screen.getByRole('button', { name: 'Import these records' }));
    await waitFor(() => expect(get(currentPath)).toBe('/importgoogle/start'));
    expect(imported.map((record) => (record as TokenRecord).__decrypted!.name)).toEqual([
      'Acme:main',
      'other',
    ]);
    expect(get(view.appState).listMode).toBe('list');
    expect(view.toasts.map((toast) => toast.classes)).toEqual(['qv-pill qv-pill-ok']);
  });

  it('imports nothing when cancelled and returns to the settings', async () => {
    const { imported } = renderConfirm(buildMigrationUri([{ type: 'totp', name: 'a', secret: KEY }]));
    await fireEvent.click(await screen.findByRole('button', { name: 'Do not import them' }));
    expect(get(currentPath)).toBe('/settings');
    expect(imported).toEqual([]);
  });

  it('refuses an unreadable code with the reason only, never the link', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { view, imported } = renderConfirm('otpauth-migration://offline?data=SECRET%ZZ');
    await waitFor(() => expect(get(currentPath)).toBe('/settings'));
    expect(view.toasts).toEqual([
      {
        message:
          'Data from scanner does not look like valid QRCode data, please try again.<div class="qv-text-xs">(Invalid data)</div>',
        classes: 'qv-bg-always-red qv-text-always-light',
      },
    ]);
    expect(errors).toHaveBeenCalledWith('parseScannedCode error', 'Invalid data');
    expect(JSON.stringify(errors.mock.calls)).not.toContain('SECRET');
    expect(imported).toEqual([]);
  });

  it('goes back to the start page without a scanned code', async () => {
    renderConfirm('');
    await waitFor(() => expect(get(currentPath)).toBe('/importgoogle/start'));
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
