import { get } from 'svelte/store';
import { describe, expect, it, vi } from 'vitest';
import { createUnavailableBiometrics } from './biometrics';
import { createBrowserClipboard } from './clipboard';
import { createBrowserDeviceInfo } from './deviceInfo';
import { createPageLifecycle } from './lifecycle';
import { detectScannerSupport, isScannerSupported } from './scannerSupport';

describe('device shell for desktop and web', () => {
  it.each([
    ['de-DE', 'de-DE', 'de'],
    ['ZH-cn', 'ZH-cn', 'zh'],
    ['', 'en', 'en'],
  ])('language %j gives tag %s and code %s', async (language, tag, code) => {
    const info = createBrowserDeviceInfo({ language, userAgent: 'x' });
    expect((await info.getLanguageTag()).value).toBe(tag);
    expect((await info.getLanguageCode()).value).toBe(code);
    expect((await info.getInfo()).platform).toBe('web');
  });

  it('pauses on hiding and resumes on showing the page', () => {
    const lifecycle = createPageLifecycle(document);
    const events: string[] = [];
    lifecycle.addListener('pause', () => events.push('pause'));
    lifecycle.addListener('resume', () => events.push('resume'));
    const setVisibility = (state: string) => {
      Object.defineProperty(document, 'visibilityState', { value: state, configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
    };
    setVisibility('hidden');
    setVisibility('visible');
    lifecycle.removeAllListeners();
    setVisibility('hidden');
    expect(events).toEqual(['pause', 'resume']);
  });

  it('never offers or passes a biometric check', async () => {
    const biometrics = createUnavailableBiometrics();
    expect((await biometrics.checkBiometry()).isAvailable).toBe(false);
    await expect(biometrics.authenticate({} as never)).rejects.toThrow();
  });

  it('copies text and reports a missing clipboard', async () => {
    const writeText = vi.fn(async () => {});
    await createBrowserClipboard({ writeText }).write({ string: '123456' });
    expect(writeText).toHaveBeenCalledWith('123456');
    await expect(createBrowserClipboard(null).write({ string: 'x' })).rejects.toThrow('Clipboard');
  });
});

describe('isScannerSupported', () => {
  it('is false on desktop and web, and false when the question fails', async () => {
    await Promise.resolve();
    expect(get(isScannerSupported)).toBe(false);
    await detectScannerSupport(async () => true);
    expect(get(isScannerSupported)).toBe(true);
    vi.spyOn(console, 'log').mockImplementation(() => {});
    await detectScannerSupport(() => Promise.reject(new Error('no plugin')));
    expect(get(isScannerSupported)).toBe(false);
    expect(console.log).toHaveBeenCalledWith(
      'ZEMO: could not initialize barcode scanner, likely does not exist on this device',
    );
  });
});
