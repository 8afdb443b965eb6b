import type { AppConstants, DeviceInfo, Platform } from '../config/appConfig';
import type { DeviceInfoService } from '../device/deviceInfo';

const DEVICE_PLATFORMS: readonly string[] = ['web', 'ios', 'android'];

/** The host answers its name only inside the desktop application; anywhere else the device tells. */
export async function detectPlatform(
  config: Pick<AppConstants, 'platform' | 'platformInfo'>,
  deviceInfo: DeviceInfoService,
  getName: () => Promise<unknown>,
): Promise<Platform> {
  let info: DeviceInfo | null = null;
  try {
    info = await deviceInfo.getInfo();
  } catch (error) {
    console.error('Device information unavailable', error);
  }
  config.platformInfo = info;
  try {
    await getName();
    config.platform = 'desktop';
  } catch {
    const platform = info?.platform ?? '';
    config.platform = DEVICE_PLATFORMS.includes(platform) ? (platform as Platform) : 'unknown';
  }
  return config.platform;
}

/** The storage driver of a platform; null for a platform this build cannot serve. */
export function storageDriverKind(platform: Platform): 'file' | 'keychain' | null {
  if (platform === 'desktop') {
    return 'file';
  }
  return DEVICE_PLATFORMS.includes(platform) ? 'keychain' : null;
}

/**
 * Compares dotted versions part by part over the shorter length: -1, 0 or 1.
 * A numeric part beats a non-numeric one; a missing version compares as older.
 */
export function compareVersions(a: string | undefined | null, b: string | number | undefined | null): number {
  if (a === undefined || a === null || a === '' || b === undefined || b === null || b === '') {
    return -1;
  }
  const left = String(a).split('.');
  const right = String(b).split('.');
  for (let i = 0; i < Math.min(left.length, right.length); i += 1) {
    const x = Number(left[i]);
    const y = Number(right[i]);
    const xNumeric = left[i] !== '' && Number.isFinite(x);
    const yNumeric = right[i] !== '' && Number.isFinite(y);
    if (xNumeric !== yNumeric) {
      return xNumeric ? 1 : -1;
    }
    if (xNumeric && x !== y) {
      return x > y ? 1 : -1;
    }
  }
  return 0;
}
