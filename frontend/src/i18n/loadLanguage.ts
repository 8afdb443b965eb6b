import { appConfig } from '../config/appConfig';
import {
  addStrings,
  getActiveLanguage,
  hasStrings,
  setFallbackLanguage,
  setLanguage,
  type LanguageTable,
} from './translate';

type MaybeWrapped = string | { value?: string } | null | undefined;

/** What the loader needs of the device shell: its language tag ("de-DE") and code ("de"). */
export interface LanguageDevice {
  getLanguageTag(): MaybeWrapped | Promise<MaybeWrapped>;
  getLanguageCode(): MaybeWrapped | Promise<MaybeWrapped>;
}

export interface LanguageSources {
  device: LanguageDevice;
  /** Fetches and parses one table; rejects when it cannot. */
  fetchTable(path: string): Promise<LanguageTable>;
  /** The browser's language setting. */
  browserLanguage(): string | undefined;
}

function navigatorLanguage(): string | undefined {
  return typeof navigator === 'undefined' ? undefined : navigator.language;
}

const browserDevice: LanguageDevice = {
  getLanguageTag: () => navigatorLanguage(),
  getLanguageCode: () => navigatorLanguage()?.split('-')[0]?.toLowerCase(),
};

async function fetchJsonTable(path: string): Promise<LanguageTable> {
  const response = await fetch(path);
  if (!response.ok) {
    throw new Error(`HTTP ${response.status}`);
  }
  const table: unknown = await response.json();
  if (table === null || typeof table !== 'object' || Array.isArray(table)) {
    throw new Error('Not a language table');
  }
  return table as LanguageTable;
}

let sources: LanguageSources = {
  device: browserDevice,
  fetchTable: fetchJsonTable,
  browserLanguage: navigatorLanguage,
};

/** Start-up hands over the device shell (and tests their stubs); unset parts keep the browser's defaults. */
export function configureLanguageSources(overrides: Partial<LanguageSources>): void {
  sources = { ...sources, ...overrides };
}

function tablePath(code: string): string {
  // The page is served from the host's root; on the web it may sit below a route, so anchor it.
  const relative = `locales/${code}/main.json`;
  return appConfig.platform === 'web' ? `/${relative}` : relative;
}

async function ensureTable(code: string): Promise<void> {
  if (hasStrings(code)) {
    return;
  }
  addStrings(code, await sources.fetchTable(tablePath(code)));
}

function unwrap(value: MaybeWrapped): string {
  if (value && typeof value === 'object') {
    return value.value ?? '';
  }
  return value ?? '';
}

function isOffered(code: string): boolean {
  return (appConfig.languages as readonly string[]).includes(code);
}

async function chooseLanguage(requested: string): Promise<string> {
  let choice = '';
  if (requested) {
    choice = requested !== appConfig.language ? requested : '';
  } else {
    choice = unwrap(await sources.device.getLanguageTag());
  }
  if (!isOffered(choice)) {
    choice = unwrap(await sources.device.getLanguageCode());
  }
  if (!isOffered(choice)) {
    choice = sources.browserLanguage() ?? '';
  }
  if (!isOffered(choice)) {
    choice = appConfig.language;
  }
  return choice;
}

function logLoadFailure(code: string, error: unknown): void {
  console.error(`ZEMO: could not load ${code} language strings, using default`, error);
}

// One load at a time: a slower earlier load must not finish last and win, nor fetch a table twice.
let pendingLoads: Promise<unknown> = Promise.resolve();

/** Loads and activates a language; the result is the code active afterwards. */
export function loadLanguage(requested = ''): Promise<string> {
  const load = pendingLoads.then(() => loadLanguageNow(requested));
  pendingLoads = load.catch(() => undefined);
  return load;
}

async function loadLanguageNow(requested: string): Promise<string> {
  try {
    await ensureTable('en');
    setFallbackLanguage('en');
  } catch (error) {
    logLoadFailure('en', error);
  }
  if (requested && requested === getActiveLanguage() && hasStrings(requested)) {
    return requested;
  }
  const previous = getActiveLanguage();
  let chosen = previous;
  try {
    chosen = await chooseLanguage(requested);
    if (chosen !== 'en') {
      await ensureTable(chosen);
    }
  } catch (error) {
    logLoadFailure(chosen, error);
    return previous;
  }
  setLanguage(chosen);
  // Kept in step for English too, or a later request of the language left behind would be ignored.
  appConfig.language = chosen;
  return chosen;
}
