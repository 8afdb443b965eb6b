import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { storageSuccess, STORED } from '../../storage/storageResult';
import { createUserPreferences } from '../../stores/preferences';
import { createVaultLock } from '../../session/vaultLock';
import { createUserStore } from '../../stores/userStore';
import { appConfig, type Platform } from '../../config/appConfig';
import { enableBiometrics } from './enableBiometrics';

const PASSWORD = 'correct horse battery';

function setUp(platform: Platform, check: () => Promise<void>) {
  const written: unknown[] = [];
  // What the user record holds: the last write, else the record stored before.
  const userRecord = () => written.at(-1) ?? { passwordHint: 'hint' };
  const storage = {
    getKey: async () => storageSuccess(userRecord()),
    setKey: async (_key: string, value: unknown) => (written.push(value), STORED),
  };
  const user = createUserStore(() => storage, createVaultLock());
  user.set({ password: new TextEncoder().encode(PASSWORD), passwordHint: 'hint' });
  const stored = new Map<string, string>();
  const preferences = createUserPreferences(() => ({
    get: async (key) => stored.get(key),
    set: async (key, value) => void stored.set(key, value),
    clear: async () => stored.clear(),
  }));
  const toasts: string[] = [];
  const toastStore = { add: (toast: { message: string }) => void toasts.push(toast.message) };
  const authenticate = vi.fn(check);
  const run = (enable: boolean) =>
    enableBiometrics(enable, user, preferences, toastStore, { biometrics: { authenticate }, platform });
  return { run, written, userRecord, preferences, toasts, authenticate };
}

afterEach(() => {
  appConfig.platform = 'unknown';
  vi.restoreAllMocks();
});

describe('enableBiometrics', () => {
  it.each(['desktop', 'web'] as const)(
    'on %s never asks the device and never stores the password',
    async (platform) => {
      // Even a device answering yes, with the store's own platform rule set the same way, stores the hint alone.
      appConfig.platform = platform;
      const { run, written, userRecord, preferences, toasts, authenticate } = setUp(
        platform,
        async () => undefined,
      );
      await expect(run(true)).resolves.toBe(false);
      expect(authenticate).not.toHaveBeenCalled();
      expect(JSON.stringify(written)).not.toContain(PASSWORD);
      expect(userRecord()).toEqual({ passwordHint: 'hint' });
      expect(get(preferences)).toMatchObject({ biometricsEnabled: false, biometricsSuggested: false });
      expect(toasts).toEqual(['systemConf.biometricsDisabled']);
    },
  );

  it('on a phone stores the password after a successful check; a refused check disables', async () => {
    appConfig.platform = 'ios';
    const ok = setUp('ios', async () => undefined);
    await expect(ok.run(true)).resolves.toBe(true);
    expect(ok.written).toEqual([{ passwordHint: 'hint', password: PASSWORD }]);
    expect(get(ok.preferences)).toMatchObject({ biometricsEnabled: true, biometricsSuggested: true });
    expect(ok.toasts).toEqual([]);

    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const refused = setUp('ios', () => Promise.reject(new Error('cancelled')));
    await expect(refused.run(true)).resolves.toBe(false);
    expect(JSON.stringify(refused.written)).not.toContain(PASSWORD);
    expect(refused.userRecord()).toEqual({ passwordHint: 'hint' });
    expect(get(refused.preferences).biometricsEnabled).toBe(false);
    expect(refused.toasts).toEqual(['systemConf.biometricsDisabled']);
  });
});
