import { mount } from 'svelte';
import { appConfig } from '../config/appConfig';
import { deviceShell, isScannerSupported } from '../device/index';
import { hostBridge } from '../host/hostBridge';
import { configureLanguageSources, loadLanguage } from '../i18n/index';
import { createStorage } from '../storage/index';
import { setPreferenceBackend, setUserRecordStorage } from '../stores/index';
import AppShell from './AppShell.svelte';
import { detectPlatform, storageDriverKind } from './platform';
import { defaultAppInfo, type ApplicationInfo } from './shellServices';
import { keepTypedAhead } from './typedAhead';

// Shown when no platform can be served: a blank window tells the user nothing.
export const UNKNOWN_PLATFORM_TEXT = 'ZEMO cannot start on this platform.';

function showStartFailure(target: HTMLElement | null) {
  if (target) {
    target.textContent = UNKNOWN_PLATFORM_TEXT;
    target.setAttribute('role', 'alert');
  }
}

/** Runs once when the script loads; resolves to the mounted root, or null when start-up stopped. */
export async function startApp(): Promise<ReturnType<typeof mount> | null> {
  // Before the first wait: the window may already be taking keys.
  const typedAhead = keepTypedAhead(document);
  document.addEventListener('contextmenu', (event) => event.preventDefault());
  const device = deviceShell();
  const target = document.getElementById('quorix_app');

  await detectPlatform(appConfig, device.deviceInfo, () => hostBridge.application.getName());
  let appInfo: ApplicationInfo = defaultAppInfo();
  if (appConfig.platform === 'ios' || appConfig.platform === 'android') {
    try {
      appInfo = { ...appInfo, ...(await device.lifecycle.getInfo()) };
      console.log('App info: ', appInfo);
    } catch {
      // The defaults stay.
    }
  }

  configureLanguageSources({ device: device.deviceInfo });
  await loadLanguage();

  const kind = storageDriverKind(appConfig.platform);
  let storage;
  try {
    storage = createStorage(kind ?? appConfig.platform, appConfig);
  } catch (error) {
    console.error(error instanceof Error ? error.message : error);
    typedAhead.discard();
    showStartFailure(target);
    return null;
  }
  await storage.init(appConfig.storageKeyPrefix);
  setUserRecordStorage(storage);
  setPreferenceBackend(device.preferenceStore);
  await device.splashScreen.hide();

  if (!target) {
    typedAhead.discard();
    return null;
  }
  return mount(AppShell, { target, props: { storage, isScannerSupported, appInfo, device, typedAhead } });
}
