import { describe, expect, it } from 'vitest';
import { appConfig, intlLocale } from './appConfig';
import { createFeatureSettings } from './features';

describe('appConfig', () => {
  it('starts unknown and English', () => {
    expect(appConfig.platform).toBe('unknown');
    expect(appConfig.platformInfo).toBeNull();
    expect(appConfig.language).toBe('en');
  });

  it('lets only the three run-time members change', () => {
    const record = appConfig as unknown as Record<string, unknown>;
    expect(() => {
      record.otpCycleDuration = 60;
    }).toThrow();
    expect(() => {
      record.newMember = 1;
    }).toThrow();
    appConfig.language = 'de';
    expect(appConfig.language).toBe('de');
    appConfig.language = 'en';
  });

  it('hands out a deep copy of the default token', () => {
    const first = appConfig.DEFAULT_TOKEN;
    first.__decrypted!.name = 'changed';
    expect(appConfig.DEFAULT_TOKEN.__decrypted!.name).toBe('');
    expect(appConfig.DEFAULT_TOKEN.__decrypted!.group).toBe('default');
  });

  it('builds the sync addresses from one root each', () => {
    expect(appConfig.sync.server.prod.endsWith('/?route=')).toBe(true);
    expect(appConfig.sync.sseServer.local.endsWith('/.well-known/mercure')).toBe(true);
  });

  it('maps Greek to its BCP 47 code for Intl', () => {
    expect(intlLocale('gr')).toBe('el');
    expect(intlLocale('de')).toBe('de');
  });
});

describe('FeatureSettings', () => {
  it('reads defaults, absent keys and function values', () => {
    const features = createFeatureSettings();
    expect(features.get('ui.fadeInDuration')).toBe(400);
    expect(features.get('absent', 'fallback')).toBe('fallback');
    expect(features.isTruthy('absent')).toBe(false);
    expect(features.isFalsy('absent')).toBe(false);
    expect(features.isFalsy('ui.icons.withStrokeCurrent')).toBe(true);

    const seen: unknown[] = [];
    features.set('fn', (args?: unknown) => {
      seen.push(args);
      return args === undefined ? 'no args' : (args as { on?: boolean }).on;
    });
    expect(features.get('fn')).toBe('no args');
    expect(features.isTruthy('fn', { on: true })).toBe(true);
    expect(features.isFalsy('fn')).toBe(true);
    expect(seen).toEqual([undefined, { on: true }, {}]);

    features.setAll({ only: 1 });
    expect(features.has('syncMode')).toBe(false);
    expect(createFeatureSettings().get('syncMode')).toBe('sse');
  });
});
