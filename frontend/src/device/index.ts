import { createUnavailableBiometrics, type BiometricAuthService } from './biometrics';
import { createBrowserClipboard, type ClipboardService } from './clipboard';
import { createBrowserDeviceInfo, type DeviceInfoService } from './deviceInfo';
import { createBrowserFilePicker, type FilePickerService } from './filePicker';
import { createPageLifecycle, type AppLifecycleService } from './lifecycle';
import { createLocalPreferenceStore, type PreferenceKeyValueStore } from './preferenceStore';
import { noSafeArea, noSplashScreen, type SafeAreaService, type SplashScreenService } from './screen';
import {
  unavailableCacheFiles,
  unavailableShareSheet,
  type CacheFileService,
  type ShareSheetService,
} from './shareSheet';

export * from './biometrics';
export * from './clipboard';
export * from './deviceInfo';
export * from './lifecycle';
export * from './screen';
export * from './preferenceStore';
export * from './scannerSupport';
export * from './filePicker';
export * from './shareSheet';

export interface DeviceShell {
  deviceInfo: DeviceInfoService;
  lifecycle: AppLifecycleService;
  biometrics: BiometricAuthService;
  splashScreen: SplashScreenService;
  safeArea: SafeAreaService;
  clipboard: ClipboardService;
  preferenceStore: PreferenceKeyValueStore;
  filePicker: FilePickerService;
  shareSheet: ShareSheetService;
  cacheFiles: CacheFileService;
}

let shell: DeviceShell | null = null;

/** The device services of desktop and web, made once for the page. */
export function deviceShell(): DeviceShell {
  shell ??= {
    deviceInfo: createBrowserDeviceInfo(),
    lifecycle: createPageLifecycle(),
    biometrics: createUnavailableBiometrics(),
    splashScreen: noSplashScreen,
    safeArea: noSafeArea,
    clipboard: createBrowserClipboard(),
    preferenceStore: createLocalPreferenceStore(),
    filePicker: createBrowserFilePicker(),
    shareSheet: unavailableShareSheet,
    cacheFiles: unavailableCacheFiles,
  };
  return shell;
}
