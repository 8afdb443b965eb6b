import { afterEach, describe, expect, it, vi } from 'vitest';
import { appConfig } from '../config/appConfig';
import {
  createPageLifecycle,
  createUnavailableBiometrics,
  noSafeArea,
  noSplashScreen,
} from '../device/index';
import { startApp, UNKNOWN_PLATFORM_TEXT } from './startApp';

// A device that names no platform, outside the desktop host (the host does not answer).
vi.mock('../device/index', async (importOriginal) => {
  const original = await importOriginal<typeof import('../device/index')>();
  return {
    ...original,
    deviceShell: () => ({
      deviceInfo: {
        getInfo: async () => ({
          platform: '',
          operatingSystem: 'unknown',
          osVersion: '',
          webViewVersion: '',
        }),
        getLanguageTag: async () => ({ value: 'en' }),
        getLanguageCode: async () => ({ value: 'en' }),
      },
      lifecycle: createPageLifecycle(),
      biometrics: createUnavailableBiometrics(),
      splashScreen: noSplashScreen,
      safeArea: noSafeArea,
      clipboard: { write: async () => {} },
      preferenceStore: { get: async () => null, set: async () => {}, clear: async () => {} },
    }),
  };
});
vi.mock('../host/hostBridge', () => ({
  hostBridge: { application: { getName: () => Promise.reject(new Error('no host')) } },
}));
vi.mock('../i18n/index', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../i18n/index')>()),
  loadLanguage: async () => 'en',
}));

afterEach(() => {
  document.body.innerHTML = '';
  appConfig.platform = 'web';
  vi.restoreAllMocks();
});

describe('start-up on an unknown platform', () => {
  it('mounts nothing and shows a static error instead of a blank window', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    document.body.innerHTML = '<div id="quorix_app"></div>';
    expect(await startApp()).toBeNull();
    expect(appConfig.platform).toBe('unknown');
    const target = document.getElementById('quorix_app');
    expect(target?.textContent).toBe(UNKNOWN_PLATFORM_TEXT);
    expect(target?.getAttribute('role')).toBe('alert');
    expect(console.error).toHaveBeenCalledWith('Unknown storage driver');
  });
});
