import { get, writable, type Readable } from 'svelte/store';
import { appConfig } from '../config/appConfig';

export type ThemeClass = 'qv-light' | 'qv-dark' | 'qv-darker';

export interface UserPreferencesValue {
  sortMethod: 'name' | '-name';
  systemTheme: 'qv-light' | 'qv-dark';
  userLanguage: string;
  userTheme: ThemeClass;
  accentColor: string;
  tokenBaseFontSize: number;
  biometricsEnabled: boolean;
  biometricsSuggested: boolean;
  appForcedLogoutPeriod: number;
  clearSearchFieldPeriod: number;
  showIcon: boolean;
  showNextToken: boolean;
  searchPos: string;
  [field: string]: unknown;
}

/** What the preferences need of the device shell's `PreferenceKeyValueStore`. */
export interface PreferenceBackend {
  get(key: string): Promise<string | null | undefined>;
  set(key: string, value: string): Promise<void>;
  clear(): Promise<void>;
}

export interface UserPreferences extends Readable<UserPreferencesValue> {
  set(value: UserPreferencesValue): void;
  update(updater: (value: UserPreferencesValue) => UserPreferencesValue): void;
  load(): Promise<void>;
  setKey<K extends keyof UserPreferencesValue>(key: K, value: UserPreferencesValue[K]): Promise<void>;
  /** True when the stored document is gone. */
  clearAll(): Promise<boolean>;
}

export const PREFERENCES_KEY = 'preferences';

function systemPrefersDark(): boolean {
  try {
    return typeof matchMedia === 'function' && matchMedia('(prefers-color-scheme: dark)').matches;
  } catch {
    return false;
  }
}

export function defaultPreferences(systemTheme: 'qv-light' | 'qv-dark'): UserPreferencesValue {
  return {
    sortMethod: appConfig.defaultSortMethod,
    systemTheme,
    userLanguage: '',
    userTheme: 'qv-light',
    accentColor: 'qv-accent-purple',
    tokenBaseFontSize: appConfig.tokenBaseFontSize,
    biometricsEnabled: false,
    biometricsSuggested: false,
    appForcedLogoutPeriod: appConfig.appForcedLogoutPeriod,
    clearSearchFieldPeriod: appConfig.clearSearchFieldPeriod,
    showIcon: true,
    showNextToken: true,
    searchPos: 'top',
  };
}

/** `backend` is a getter so that the single instance can exist before the device shell hands its store over. */
export function createUserPreferences(backend: () => PreferenceBackend | null): UserPreferences {
  const systemTheme = systemPrefersDark() ? 'qv-dark' : 'qv-light';
  const defaults = () => defaultPreferences(systemTheme);
  const store = writable<UserPreferencesValue>(defaults());

  function requireBackend(): PreferenceBackend {
    const kv = backend();
    if (!kv) {
      throw new Error('No preference store');
    }
    return kv;
  }

  async function load(): Promise<void> {
    try {
      const text = await requireBackend().get(PREFERENCES_KEY);
      if (text === null || text === undefined) {
        store.set(defaults());
        return;
      }
      const stored: unknown = JSON.parse(text);
      if (stored !== null && typeof stored === 'object' && !Array.isArray(stored)) {
        // Defaults first keeps the field order; stored fields win, unknown ones follow.
        store.set({ ...defaults(), ...(stored as Partial<UserPreferencesValue>) });
      }
    } catch {
      console.error('Failed to read saved preferences, resetting to default');
      store.set(defaults());
    }
  }

  async function setKey<K extends keyof UserPreferencesValue>(
    key: K,
    value: UserPreferencesValue[K],
  ): Promise<void> {
    const current = get(store);
    current[key] = value;
    store.set(current);
    try {
      await requireBackend().set(PREFERENCES_KEY, JSON.stringify(current));
    } catch {
      // The choice stays in effect for this session; only its persistence failed.
      console.error('Failed to save preferences');
    }
  }

  async function clearAll(): Promise<boolean> {
    try {
      await requireBackend().clear();
      return true;
    } catch {
      console.error('Failed to clear all preferences');
      return false;
    }
  }

  return { subscribe: store.subscribe, set: store.set, update: store.update, load, setKey, clearAll };
}

let preferenceBackend: PreferenceBackend | null = null;

/** Start-up hands over the device shell's `PreferenceKeyValueStore` before `preferences.load`. */
export function setPreferenceBackend(backend: PreferenceBackend | null): void {
  preferenceBackend = backend;
}

export const preferences: UserPreferences = createUserPreferences(() => preferenceBackend);
