import type { DeviceInfo } from '../config/appConfig';

export interface DeviceInfoService {
  getInfo(): Promise<DeviceInfo>;
  getLanguageTag(): Promise<{ value: string }>;
  getLanguageCode(): Promise<{ value: string }>;
}

/** Desktop and web: the web view tells the language; the platform is "web" until the host answers. */
export function createBrowserDeviceInfo(
  nav: Pick<Navigator, 'language' | 'userAgent'> = navigator,
): DeviceInfoService {
  const tag = () => nav.language || 'en';
  return {
    async getInfo() {
      return { platform: 'web', operatingSystem: 'unknown', osVersion: '', webViewVersion: nav.userAgent };
    },
    async getLanguageTag() {
      return { value: tag() };
    },
    async getLanguageCode() {
      return { value: tag().split('-')[0].toLowerCase() };
    },
  };
}
