import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { get, writable } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appConfig, OP_CREATED, OP_DELETED, type Platform } from '../../config/appConfig';
import { createFeatureSettings } from '../../config/features';
import { passwordAttempts } from '../../session/passwordAttempts';
import { vaultLock } from '../../session/vaultLock';
import type { BiometricsState } from '../../device/biometrics';
import { storageFailure, storageSuccess, type StorageResult } from '../../storage/storageResult';
import { createUserPreferences, initialUiState, type ToastMessage } from '../../stores/index';
import { createUpdateStateStore } from '../../updates/updateState';
import { createStubUpdater, release } from '../../updates/testing/stubUpdater';
import { useEnglish } from '../shared/testContext';
import SettingsView from './SettingsView.svelte';

const backup = vi.hoisted(() => ({
  exportBackup: vi.fn(async () => undefined),
  importBackup: vi.fn(async () => undefined),
  canShareFiles: vi.fn(async () => false),
}));
vi.mock('../backup/useBackupActions', () => ({ useBackupActions: () => backup }));

const PASSWORD = 'correct horse battery';

function settingsContext(
  options: { stored?: Record<string, unknown>; platform?: Platform; live?: number } = {},
) {
  appConfig.platform = options.platform ?? 'web';
  const backend = new Map<string, string>();
  if (options.stored) {
    backend.set('preferences', JSON.stringify(options.stored));
  }
  const writes: Record<string, unknown>[] = [];
  const preferences = createUserPreferences(() => ({
    get: async (key) => backend.get(key),
    set: async (key, value) => {
      writes.push(JSON.parse(value));
      backend.set(key, value);
    },
    clear: async () => backend.clear(),
  }));
  const records = [
    ...Array.from({ length: options.live ?? 2 }, (_, index) => ({ id: `live${index}`, lastOp: OP_CREATED })),
    { id: 'c', lastOp: OP_DELETED },
  ];
  const tokensValue = writable({ version: 0 });
  const tokens = {
    subscribe: tokensValue.subscribe,
    getTokensCount: () => records.filter((record) => record.lastOp !== OP_DELETED).length,
    getDeletedTokensCount: () => records.filter((record) => record.lastOp === OP_DELETED).length,
    setTokensConfig: vi.fn(),
    refresh: vi.fn(),
  };
  const toasts: ToastMessage[] = [];
  const storage = {
    info: () => ({ dataDir: '/tmp/<b>data</b>' }),
    clear: vi.fn(async (): Promise<StorageResult<void>> => storageSuccess(undefined)),
  };
  const updater = createStubUpdater();
  const appInfo = { name: 'ZEMO', id: 'zemo', build: 0, version: '2.1.1' };
  const services = {
    appConfig,
    features: createFeatureSettings(),
    appInfo,
    appState: writable({ ...initialUiState(), contentState: 'ready' as const }),
    preferences,
    user: writable({ password: new TextEncoder().encode(PASSWORD), passwordHint: '' }),
    biometrics: writable<BiometricsState>({ info: null, available: false, inProgress: false }),
    tokens,
    storage,
    isScannerSupported: writable<boolean | null>(false),
    toastStore: { add: (toast: ToastMessage) => void toasts.push(toast) },
    updateState: createUpdateStateStore({ appConfig, appInfo, bridge: updater }),
    showNextToken: writable(false),
    bodySize: writable({ height: 800, width: 1024 }),
    syncManager: { stop: vi.fn(async () => undefined) },
  };
  const context = new Map<unknown, unknown>(Object.entries(services));
  return { ...services, context, writes, backend, toasts, updater, reloaded: vi.fn() };
}

async function openSettings(options: Parameters<typeof settingsContext>[0] = {}) {
  const view = settingsContext(options);
  await view.preferences.load();
  const rendered = render(SettingsView, { context: view.context });
  return { ...view, ...rendered };
}

async function expand(section: string) {
  await fireEvent.click(screen.getByRole('button', { name: `Open ${section}...` }));
}

const radio = (name: string) => screen.getByRole('radio', { name }) as HTMLInputElement;
const sampleCard = () => document.getElementById('token-sample')?.parentElement as HTMLElement;
// The card's height comes from its holder's card geometry.
const sampleHeight = () => sampleCard().parentElement?.style.getPropertyValue('--qv-card-height');

beforeEach(() => {
  vi.clearAllMocks();
  useEnglish();
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  appConfig.platform = 'unknown';
});

describe('settings: delayed preference writes', () => {
  it('theme then accent within 600 ms is one write holding both, and the look changes at once', async () => {
    const view = await openSettings();
    await expand('Display options');
    await fireEvent.click(radio('Switch to dark color mode'));
    await vi.advanceTimersByTimeAsync(300);
    await fireEvent.click(radio('Blue'));
    expect(get(view.preferences)).toMatchObject({ userTheme: 'qv-dark', accentColor: 'qv-accent-blue' });
    await vi.advanceTimersByTimeAsync(599);
    expect(view.writes).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(view.writes).toHaveLength(1);
    expect(view.writes[0]).toMatchObject({ userTheme: 'qv-dark', accentColor: 'qv-accent-blue' });
  });

  it('a switch changed just before the view closes is still stored', async () => {
    const view = await openSettings();
    await expand('Display options');
    const showIcons = screen.getByRole('group', { name: 'Show icons' });
    await fireEvent.click(showIcons.querySelector('input[type="radio"]') as HTMLInputElement);
    expect(get(view.preferences).showIcon).toBe(false);
    view.unmount();
    await vi.advanceTimersByTimeAsync(0);
    expect(view.writes).toEqual([expect.objectContaining({ showIcon: false })]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(view.writes).toHaveLength(1);
  });

  it('the slider resizes the sample card while dragged, stores on release; reset stores 16', async () => {
    const view = await openSettings();
    await expand('Display options');
    const slider = screen.getByRole('slider', { name: 'Font size' }) as HTMLInputElement;
    expect(sampleHeight()).toBe('112px');
    await fireEvent.input(slider, { target: { value: '20' } });
    expect(sampleHeight()).toBe('140px');
    await vi.advanceTimersByTimeAsync(1000);
    expect(view.writes).toEqual([]);
    await fireEvent.change(slider);
    await vi.advanceTimersByTimeAsync(600);
    expect(view.writes.at(-1)?.tokenBaseFontSize).toBe(20);
    await fireEvent.click(screen.getByRole('button', { name: '20px' }));
    expect(sampleHeight()).toBe('112px');
    await vi.advanceTimersByTimeAsync(600);
    expect(view.writes.at(-1)?.tokenBaseFontSize).toBe(16);
    expect(screen.getByRole('button', { name: '16px' })).toBeTruthy();
  });

  it('a size stored as text draws the same card as the number', async () => {
    await openSettings({ stored: { tokenBaseFontSize: '20' } });
    await expand('Display options');
    expect(sampleHeight()).toBe('140px');
    expect((screen.getByRole('slider', { name: 'Font size' }) as HTMLInputElement).value).toBe('20');
  });

  it('an auto-lock period outside the offered ones selects none; a choice stores a number', async () => {
    const view = await openSettings({ stored: { appForcedLogoutPeriod: 300000 } });
    await expand('Access and logout');
    const periods = ['1 mn', '10 mn', '30 mn', 'Never'].map(radio);
    expect(periods.map((period) => period.checked)).toEqual([false, false, false, false]);
    expect(get(view.preferences).appForcedLogoutPeriod).toBe(300000);
    await fireEvent.click(periods[0]);
    await vi.advanceTimersByTimeAsync(600);
    expect(view.writes.at(-1)?.appForcedLogoutPeriod).toBe(60000);
  });

  it('the language is written at once, and choosing the one shown writes nothing', async () => {
    const view = await openSettings();
    await expand('Display language');
    const select = screen.getByRole('combobox', {
      name: 'Select your preferred language',
    }) as HTMLSelectElement;
    const indexOf = (text: string) => [...select.options].findIndex((option) => option.text === text);
    await fireEvent.change(select, { target: { value: String(indexOf('English')) } });
    await vi.advanceTimersByTimeAsync(1000);
    expect(view.writes).toEqual([]);
    await fireEvent.change(select, { target: { value: String(indexOf('Deutsch')) } });
    expect(view.writes).toEqual([expect.objectContaining({ userLanguage: 'de' })]);
  });
});

describe('settings: platforms', () => {
  it.each([
    ['desktop', false, 3, false],
    ['web', false, 3, false],
    ['ios', true, 2, true],
  ] as const)(
    'on %s (biometric hardware: %s) %i themes, biometrics switch shown: %s',
    async (platform, hardware, themes, switchShown) => {
      const view = settingsContext({ platform });
      view.biometrics.set({ info: null, available: hardware, inProgress: false });
      await view.preferences.load();
      render(SettingsView, { context: view.context });
      await expand('Display options');
      expect(
        screen.getByRole('group', { name: 'Theme' }).querySelectorAll('input[type="radio"]'),
      ).toHaveLength(themes);
      await expand('Access and logout');
      expect(screen.queryByRole('group', { name: 'Enable biometrics access' }) !== null).toBe(switchShown);
    },
  );

  it.each([
    [2, null],
    [0, 'true'],
  ])(
    'on desktop with %i live tokens the exports are disabled: %s; Google import never',
    async (live, disabled) => {
      await openSettings({ platform: 'desktop', live });
      await expand('Backup / Import / Export');
      const state = (name: string) => screen.getByRole('button', { name }).getAttribute('aria-disabled');
      expect(state('Import from Google Authenticator')).toBe('true');
      expect(state('Import secret keys')).toBeNull();
      expect(state('Backup/Export secret keys')).toBe(disabled);
      expect(state('Export to Google Authenticator')).toBe(disabled);
    },
  );

  it('the backup entries run their actions; a phone asks whether files can be shared', async () => {
    await openSettings({ platform: 'desktop' });
    await expand('Backup / Import / Export');
    await fireEvent.click(screen.getByRole('button', { name: 'Backup/Export secret keys' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Import secret keys' }));
    expect(backup.exportBackup).toHaveBeenCalledOnce();
    expect(backup.importBackup).toHaveBeenCalledOnce();
    expect(backup.canShareFiles).not.toHaveBeenCalled();
    cleanup();
    await openSettings({ platform: 'android' });
    await expand('Backup / Import / Export');
    expect(backup.canShareFiles).toHaveBeenCalledOnce();
    expect(
      screen.getByRole('button', { name: 'Backup/Export secret keys' }).getAttribute('aria-disabled'),
    ).toBe('true');
  });
});

describe('settings: trash, about and deletion', () => {
  it('counts the trash, and the about panel shows data as text', async () => {
    const view = await openSettings();
    await expand('Restore deleted codes');
    expect(screen.getByTestId('codes-to-restore').textContent?.trim()).toBe('Deleted codes: 1');
    await fireEvent.click(screen.getByRole('button', { name: 'Start restoring codes' }));
    expect(get(view.appState).listMode).toBe('undelete');
    const about = document.getElementById('settings.about') as HTMLElement;
    expect(about.textContent).toContain('/tmp/<b>data</b>');
    expect(about.querySelector('b')).toBeNull();
    const values = [...about.querySelectorAll('span.qv-bg-drawer')].map((cell) => cell.textContent);
    expect(values).toEqual(['/tmp/<b>data</b>', '2', '1']);
  });

  it('shows release notes as text with the update button', async () => {
    const view = settingsContext({ platform: 'desktop' });
    view.updater.answers = [{ ...release('2.1.2'), body: 'Fixes <img src=x onerror=alert(1)>' }];
    await view.updateState.checkForUpdate();
    await view.preferences.load();
    render(SettingsView, { context: view.context });
    const notes = screen.getByTestId('release-notes');
    expect(notes.textContent?.trim()).toBe('Fixes <img src=x onerror=alert(1)>');
    expect(notes.querySelector('img')).toBeNull();
    expect(screen.getByTestId('update-status').textContent).toContain('New version available: 2.1.2');
    expect(screen.getByRole('button', { name: /Update now/ })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Check for updates...' })).toBeNull();
  });

  it("the deletion card shares the unlock prompt's count: once it is locked out, even the right password waits", async () => {
    vi.useRealTimers();
    const view = await openSettings();
    for (let failure = 0; failure <= appConfig.passwordFailMaxCount; failure += 1) {
      passwordAttempts.recordFailure();
    }
    try {
      await expand('Danger zone');
      await fireEvent.click(screen.getByRole('button', { name: 'Delete ZEMO data on this device' }));
      const typed = screen.getByLabelText('Type the text displayed above this input') as HTMLInputElement;
      await fireEvent.input(typed, { target: { value: 'ZEMO' } });
      await fireEvent.click(
        screen.getAllByRole('button', { name: 'Delete ZEMO data on this device' }).at(-1)!,
      );
      const password = (await waitFor(() => document.getElementById('password'))) as HTMLInputElement;
      await fireEvent.input(password, { target: { value: PASSWORD } });
      await fireEvent.click(
        screen.getAllByRole('button', { name: 'Delete ZEMO data on this device' }).at(-1)!,
      );
      await waitFor(() =>
        expect(screen.getByRole('alert').textContent).toContain('Too many failed attempts'),
      );
      expect(view.syncManager.stop).not.toHaveBeenCalled();
      expect(view.storage.clear).not.toHaveBeenCalled();
    } finally {
      passwordAttempts.recordSuccess();
    }
  });

  it('a storage that does not clear gives a danger toast, keeps the codes and stays', async () => {
    vi.useRealTimers();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const view = await openSettings({ stored: { showIcon: false } });
    view.storage.clear.mockResolvedValueOnce(storageFailure('clear', '', new Error('busy')));
    await expand('Danger zone');
    await fireEvent.click(screen.getByRole('button', { name: 'Delete ZEMO data on this device' }));
    const typed = screen.getByLabelText('Type the text displayed above this input') as HTMLInputElement;
    await fireEvent.input(typed, { target: { value: 'zemo' } });
    await fireEvent.click(screen.getAllByRole('button', { name: 'Delete ZEMO data on this device' }).at(-1)!);
    const password = (await waitFor(() => document.getElementById('password'))) as HTMLInputElement;
    await fireEvent.input(password, { target: { value: PASSWORD.toUpperCase() } });
    await fireEvent.click(screen.getAllByRole('button', { name: 'Delete ZEMO data on this device' }).at(-1)!);
    await waitFor(() => expect(screen.getByRole('alert').textContent).toContain('This password is invalid'));
    await fireEvent.input(password, { target: { value: PASSWORD } });
    await fireEvent.click(screen.getAllByRole('button', { name: 'Delete ZEMO data on this device' }).at(-1)!);
    await waitFor(() => expect(view.toasts).toHaveLength(1));
    expect(view.syncManager.stop).toHaveBeenCalledOnce();
    expect(view.toasts[0]).toMatchObject({
      message: 'ZEMO data on this device could not be deleted completely. Please try again.',
      classes: 'qv-pill qv-pill-danger',
    });
    expect(view.tokens.setTokensConfig).not.toHaveBeenCalled();
    // The preferences stay too: nothing after the failing step ran.
    expect(view.backend.get('preferences')).toContain('"showIcon":false');
    expect(document.querySelector('dialog')).toBeNull();
    // Once the deletion has given up, a page shown again may start synchronisation as before.
    expect(vaultLock.isHeld()).toBe(false);
  });
});

describe('settings: the vault is held while everything is deleted', () => {
  // Last in the file: a deletion that succeeds keeps the page's one vault lock until the page reloads.
  it('a page shown again meanwhile starts nothing, neither during the steps nor after them', async () => {
    vi.useRealTimers();
    const reload = vi.fn();
    vi.spyOn(window, 'location', 'get').mockReturnValue({ ...window.location, reload });
    const view = await openSettings();
    let clearAnswer = (_result: StorageResult<void>) => undefined as void;
    view.storage.clear.mockImplementationOnce(
      () => new Promise<StorageResult<void>>((resolve) => (clearAnswer = resolve)),
    );
    await expand('Danger zone');
    await fireEvent.click(screen.getByRole('button', { name: 'Delete ZEMO data on this device' }));
    const typed = screen.getByLabelText('Type the text displayed above this input') as HTMLInputElement;
    await fireEvent.input(typed, { target: { value: 'ZEMO' } });
    await fireEvent.click(screen.getAllByRole('button', { name: 'Delete ZEMO data on this device' }).at(-1)!);
    const password = (await waitFor(() => document.getElementById('password'))) as HTMLInputElement;
    await fireEvent.input(password, { target: { value: PASSWORD } });
    await fireEvent.click(screen.getAllByRole('button', { name: 'Delete ZEMO data on this device' }).at(-1)!);
    await waitFor(() => expect(view.storage.clear).toHaveBeenCalledOnce());
    // What the page's return does before it starts synchronisation again.
    const restarted = vi.fn();
    void vaultLock.whenReleased().then(restarted);
    clearAnswer(storageSuccess(undefined));
    await waitFor(() => expect(reload).toHaveBeenCalledOnce());
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(view.toasts.map((toast) => toast.message)).toEqual(['ZEMO data on this device has been deleted.']);
    expect(restarted).not.toHaveBeenCalled();
    expect(vaultLock.isHeld()).toBe(true);
  });
});
