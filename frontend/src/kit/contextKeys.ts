// The services the kit reads from the context. The application root publishes them under these same names;
// the kit page and component tests provide their own. Kept here so the kit depends on nothing above it.
import { getContext, hasContext, setContext } from 'svelte';
import type { Readable, Writable } from 'svelte/store';
import type { AppConstants } from '../config/appConfig';
import type { FeatureSettings } from '../config/features';
import type { BiometricsState } from '../device/biometrics';
import type { ToastQueue } from '../stores/toastQueue';

export interface KitServices {
  appConfig: AppConstants;
  features: FeatureSettings;
  toastStore: ToastQueue;
  biometrics: Writable<BiometricsState>;
  preferences: Readable<{ biometricsEnabled?: boolean }>;
}

export type KitContextKey = keyof KitServices;

/** Kit components also render outside the application root, so a service may be missing. */
export function useKitContext<K extends KitContextKey>(key: K): KitServices[K] | undefined {
  return hasContext(key) ? getContext<KitServices[K]>(key) : undefined;
}

export function provideKitContext<K extends KitContextKey>(key: K, value: KitServices[K]): KitServices[K] {
  return setContext(key, value);
}
