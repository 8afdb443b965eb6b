// Services the kit reads from the context, with the module instances as fallback outside the application root.
import { appConfig, type AppConstants } from '../config/appConfig';
import { features as featureRegistry, type FeatureSettings } from '../config/features';
import { useKitContext } from './contextKeys';

export function useFeatures(): FeatureSettings {
  return useKitContext('features') ?? featureRegistry;
}

export function useAppConfig(): AppConstants {
  return useKitContext('appConfig') ?? appConfig;
}

/** "qv-shadow-md" while the shadow setting is on. */
export function shadowClass(features: FeatureSettings): string {
  return features.isTruthy('ui.withShadow') ? 'qv-shadow-md' : '';
}

/** Joins class lists, dropping empty parts. */
export function cx(...parts: (string | false | null | undefined)[]): string {
  return parts
    .filter((part): part is string => typeof part === 'string' && part.trim() !== '')
    .map((part) => part.trim())
    .join(' ');
}
