import {
  decryptSecretPart,
  parseEnvelope,
  preparePasswordKey,
  readStoredConfig,
  restoreEncryptionConfig,
} from '../crypto/index';
import type { CandidateCrypto } from './witness';

export const vaultCandidateCrypto: CandidateCrypto = {
  readStoredConfig,
  restoreEncryptionConfig: (password, stored) =>
    restoreEncryptionConfig(password, stored as Record<string, unknown>),
  parseEnvelope,
  decryptSecretPart,
  preparePasswordKey: (password, stored) => preparePasswordKey(password, stored as Record<string, unknown>),
};
