import { getContext, setContext } from 'svelte';
import type { KitContextKey, KitServices } from '../kit/contextKeys';
import type { SyncManager } from '../sync/index';
import type { ShellServices } from './shellServices';

/** Everything the application root publishes, by name; a key's type is the type of what is found under it. */
export type PublishedServices = ShellServices & { syncManager: SyncManager };

export type ContextKey = keyof PublishedServices;

/** The names in publishing order. */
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
] as const satisfies readonly ContextKey[];

// Compile-time checks: every published service is in the publishing order, and the services the kit reads under
// the same names are the kind the kit expects.
type Never<T extends never> = T;
export type UnorderedContextKeys = Never<Exclude<ContextKey, (typeof CONTEXT_KEYS)[number]>>;
type Serves<T extends KitServices> = T;
export type PublishedKitServices = Serves<Pick<PublishedServices, KitContextKey>>;

/** Looks a published service up; components call it during initialisation, as Svelte requires. */
export function useContext<K extends ContextKey>(key: K): PublishedServices[K] {
  return getContext<PublishedServices[K]>(key);
}

export function provideContext<K extends ContextKey>(
  key: K,
  value: PublishedServices[K],
): PublishedServices[K] {
  return setContext(key, value);
}
