import { getContext, hasContext, setContext } from 'svelte';

/** The names under which the application root publishes its services and stores, in publishing order. */
export const CONTEXT_KEYS = [
  'appConfig',
  'features',
  'appInfo',
  'appState',
  'busyState',
  'storage',
  'preferences',
  'user',
  'biometrics',
  'isLoggedIn',
  'timeSkew',
  'syncConfig',
  'syncState',
  'syncer',
  'tokens',
  'editedKey',
  'showWarning',
  'showNextToken',
  'updateState',
  'bodySize',
  'searchTerm',
  'timer',
  'remainingSeconds',
  'isScannerSupported',
  'toastStore',
  'syncManager',
] as const;

export type ContextKey = (typeof CONTEXT_KEYS)[number];

/** Looks a published service up; components call it during initialisation, as Svelte requires. */
export function useContext<T>(key: ContextKey): T {
  return getContext<T>(key);
}

/** Like `useContext`, for components that also render outside the application root (kit page, tests). */
export function useOptionalContext<T>(key: ContextKey): T | undefined {
  return hasContext(key) ? getContext<T>(key) : undefined;
}

export function provideContext<T>(key: ContextKey, value: T): T {
  return setContext(key, value);
}
