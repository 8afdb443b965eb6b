import type { TokenRecord } from '../model/tokenRecord';
import { syncAddressesFrom } from './syncAddresses';

export type Platform = 'unknown' | 'desktop' | 'web' | 'ios' | 'android';
export type ServerKey = 'prod' | 'local';

export interface DeviceInfo {
  platform?: string;
  osVersion?: string;
  [member: string]: unknown;
}

const env = import.meta.env;
// Test builds only (VITE_SYNC_TEST_HOOKS=1): the tests' server listens on a port chosen when it starts, so the
// page takes its root from a value the test sets before the page's scripts run. Product builds drop this.
const testRoot =
  env.VITE_SYNC_TEST_HOOKS === '1' ? (globalThis as { __zemoSyncRoot?: unknown }).__zemoSyncRoot : undefined;
const syncAddresses = syncAddressesFrom(env, testRoot);

export const OP_NONE = 0;
export const OP_CREATED = 1;
export const OP_MODIFIED = 2;
export const OP_DELETED = 3;
export const OP_IMPORTED = 5;
export const OP_UNDELETED = 6;

export const METHOD_UNKNOWN = 0;
export const METHOD_QRCODE = 1;
export const METHOD_KEY = 2;

export const TIMEOUT_1_MN = 60000;
export const TIMEOUT_10_MN = 600000;
export const TIMEOUT_30_MN = 1800000;
export const TIMEOUT_NEVER = -1;

/** A fresh template record each call: the secret part must never be shared between records. */
export function newDefaultToken(): TokenRecord {
  return {
    id: 0,
    token: '',
    usage: 0,
    ordering: 0,
    pinned: false,
    color: '',
    lastOp: 0,
    cts: 0,
    mts: 0,
    __decrypted: { name: '', key: '', group: 'default', icon: '', iconName: '' },
  };
}

function createConstants() {
  const fixed = {
    otpCycleDuration: 30,
    percentLeftToShowWarning: 0.8,
    percentLeftToShowNextToken: 0.7,
    timerResolution: 150,
    languages: Object.freeze([
      'ar',
      'cs',
      'da',
      'de',
      'en',
      'es',
      'fi',
      'fr',
      'gr',
      'hu',
      'it',
      'lt',
      'nl',
      'no',
      'pl',
      'pt',
      'ro',
      'ru',
      'sk',
      'sv',
      'tr',
      'zh',
    ] as const),
    storageKeyPrefix: '_zemo_storage_',
    storageKey: 'secrets',
    witnessStorageKey: 'encrypt',
    witnessValue: 'ZemoWitnessOk',
    syncConfigStorageKey: 'sync_config',
    userStorageKey: 'user_config',
    tokenHeight: 7,
    tokenWidth: 12,
    tokenBaseFontSize: 16,
    tokenBaseFontSizeMin: 12,
    tokenBaseFontSizeMax: 48,
    tokenVerticalGap: 1,
    tokenVerticalGapClass: 'qv-gap-4',
    tokenContainerVerticalPadding: 1,
    tokenContainerVerticalPaddingClass: 'qv-py-2',
    minHeightToShowStatusBar: 450,
    statusMessageTimeout: 6000,
    defaultSortMethod: 'name' as 'name' | '-name',
    OP_NONE,
    OP_CREATED,
    OP_MODIFIED,
    OP_DELETED,
    OP_IMPORTED,
    OP_UNDELETED,
    /** Reading it yields a new deep copy, so editing one record never changes the template. */
    get DEFAULT_TOKEN(): TokenRecord {
      return newDefaultToken();
    },
    METHOD_UNKNOWN,
    METHOD_QRCODE,
    METHOD_KEY,
    IOS_SAFE_AREA_BG_LIGHT: '#EDF2F7',
    IOS_SAFE_AREA_BG_DARK: '#1A202C',
    sync: Object.freeze({
      server: Object.freeze(syncAddresses.server),
      sseServer: Object.freeze(syncAddresses.sseServer),
      // The product web site's origin heads every live-update topic; the hub matches it.
      topicSite: 'https://zemo.example',
      syncDownPerPeriod: 2,
      syncDownMinInterval: 10000,
    }),
    TIMEOUT_1_MN,
    TIMEOUT_10_MN,
    TIMEOUT_30_MN,
    TIMEOUT_NEVER,
    appForcedLogoutPeriod: 600000,
    clearSearchFieldPeriod: 60000,
    mouseWheelMultiplier: 2,
    secretNameMaxLength: 50,
    passwordMinLength: 10,
    passwordFailShowHintAfter: 2,
    passwordFailMaxCount: 8,
    passwordTooManyFailsDelay: 30000,
    showSyncTimeSkewThreshold: 3000,
    helpExpanded: true,
    keyDerivationCacheTtl: 1200000,
  };
  // The three run-time members stay writable; everything else is frozen.
  const mutable = {
    platform: 'unknown' as Platform,
    platformInfo: null as DeviceInfo | null,
    language: 'en',
  };
  const record = { version: '2.1.1', ...mutable, ...fixed };
  for (const key of Object.keys(record) as (keyof typeof record)[]) {
    if (!(key in mutable) && key !== 'DEFAULT_TOKEN') {
      Object.defineProperty(record, key, { writable: false, configurable: false });
    }
  }
  Object.defineProperty(record, 'DEFAULT_TOKEN', {
    get: newDefaultToken,
    enumerable: true,
    configurable: false,
  });
  return Object.seal(record);
}

export type AppConstants = ReturnType<typeof createConstants>;

/** The one constants record of the application. */
export const appConfig: AppConstants = createConstants();

/** The language code to hand to `Intl`: Greek is "gr" in our tables but "el" in BCP 47. */
export function intlLocale(language: string): string {
  return language === 'gr' ? 'el' : language;
}
