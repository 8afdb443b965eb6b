export interface BiometryInfo {
  isAvailable: boolean;
  biometryType: number;
  reason: string;
}

export interface BiometricAuthOptions {
  reason: string;
  cancelTitle: string;
  allowDeviceCredential: boolean;
  iosFallbackTitle: string;
  androidTitle: string;
  androidSubtitle: string;
  androidConfirmationRequired: boolean;
  androidBiometryStrength: 'strong' | 'weak';
}

/** The `biometrics` store's value: what the device offers and whether a check is running. */
export interface BiometricsState {
  info: BiometryInfo | null;
  available: boolean;
  inProgress: boolean;
}

export interface BiometricAuthService {
  checkBiometry(): Promise<BiometryInfo>;
  authenticate(options: BiometricAuthOptions): Promise<void>;
}

/**
 * Desktop and web have no biometric sensor. There is deliberately no simulation: a simulated check
 * would "unlock" without any proof of the user.
 */
export function createUnavailableBiometrics(): BiometricAuthService {
  return {
    async checkBiometry() {
      return { isAvailable: false, biometryType: 0, reason: 'Biometry is not available on this platform' };
    },
    async authenticate() {
      throw new Error('Biometry is not available on this platform');
    },
  };
}
