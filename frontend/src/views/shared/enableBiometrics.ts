// Turning biometric unlock on or off, for the settings switch and the onboarding page.
import { appConfig, type Platform } from '../../config/appConfig';
import { deviceShell, type BiometricAuthService } from '../../device/index';
import { translate } from '../../i18n/index';
import { WARNING_TOAST, type ToastSink, type UserPreferences, type UserStore } from '../../stores/index';

export interface BiometricsDevice {
  biometrics: Pick<BiometricAuthService, 'authenticate'>;
  platform: Platform;
}

/** Only the phones keep values in a secure key store; anywhere else the password must never be stored. */
const keepsPasswordSafely = (platform: Platform) => platform === 'ios' || platform === 'android';

/**
 * Enabling runs the device's biometric check and then stores the unlock password for biometric unlock; any failure
 * turns it into disabling, which leaves only the hint in the stored record. Answers the resulting state, which both
 * preference flags take.
 */
export async function enableBiometrics(
  enable: boolean,
  user: Pick<UserStore, 'store' | 'delete'>,
  preferences: Pick<UserPreferences, 'setKey'>,
  toastStore?: ToastSink | null,
  device: BiometricsDevice = { biometrics: deviceShell().biometrics, platform: appConfig.platform },
): Promise<boolean> {
  let enabled = false;
  if (enable && keepsPasswordSafely(device.platform)) {
    try {
      await device.biometrics.authenticate({
        reason: translate('biometrics.reasonEnableBiometrics'),
        cancelTitle: translate('biometrics.cancelTitleEnableBiometrics'),
        allowDeviceCredential: false,
        iosFallbackTitle: '',
        androidTitle: translate('biometrics.androidTitleEnableBiometrics'),
        androidSubtitle: '',
        androidConfirmationRequired: false,
        androidBiometryStrength: 'strong',
      });
      enabled = await user.store();
    } catch (error) {
      console.error(
        'Biometrics: check refused or failed',
        error instanceof Error ? error.message : typeof error,
      );
    }
  }
  if (!enabled) {
    await user.delete(false);
    toastStore?.add({ message: translate('systemConf.biometricsDisabled'), classes: WARNING_TOAST });
  }
  await preferences.setKey('biometricsEnabled', enabled);
  await preferences.setKey('biometricsSuggested', enabled);
  return enabled;
}
