import { describe, expect, it } from 'vitest';
import { compareVersions, detectPlatform, storageDriverKind } from './platform';

const device = (platform?: string) => ({
  getInfo: async () => (platform === undefined ? {} : { platform }),
  getLanguageTag: async () => ({ value: 'en' }),
  getLanguageCode: async () => ({ value: 'en' }),
});

describe('platform detection', () => {
  it.each([
    [true, 'web', 'desktop'],
    [false, 'web', 'web'],
    [false, 'android', 'android'],
    [false, undefined, 'unknown'],
    [false, 'windows', 'unknown'],
  ])('host answering %s, device %s: %s', async (hostAnswers, devicePlatform, expected) => {
    const config = { platform: 'unknown' as const, platformInfo: null };
    const getName = hostAnswers
      ? async () => 'ZEMO'
      : async () => Promise.reject(new Error('host bridge unavailable'));
    expect(await detectPlatform(config, device(devicePlatform), getName)).toBe(expected);
    expect(config.platform).toBe(expected);
  });

  it.each([
    ['desktop', 'file'],
    ['web', 'keychain'],
    ['ios', 'keychain'],
    ['unknown', null],
  ] as const)('%s stores with %s', (platform, kind) => {
    expect(storageDriverKind(platform)).toBe(kind);
  });

  it.each([
    ['15.1', 15, 0],
    ['16', 15, 1],
    ['14.9', '15', -1],
    [undefined, 15, -1],
    ['15.beta', '15.1', -1],
  ])('compareVersions(%s, %s) = %i', (a, b, expected) => {
    expect(compareVersions(a, b)).toBe(expected);
  });
});
