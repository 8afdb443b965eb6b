export {
  ENCRYPTION_FORMAT,
  READABLE_ENCRYPTION_FORMATS,
  PBKDF2_ITERATIONS,
  HKDF_INFO_TEXT,
  DATA_IV_LENGTH,
} from './constants';
export {
  bytesEqual,
  fromBase64,
  randomBytes,
  randomIv,
  randomKeyName,
  toBase64,
  utf8Decode,
  utf8Encode,
} from './bytes';
export { hmacSha256Hex } from './hmac';
export { keyDerivationCache } from './keyDerivationCache';
export { warmDerivations } from './derivationPool';
export { derivePasswordKey, generateDataKey, stretchKey, type PasswordInput } from './keys';
export {
  deriveEncryptionConfig,
  newEncryptionConfig,
  preparePasswordKey,
  startEncryptionConfig,
  readStoredConfig,
  restoreEncryptionConfig,
  toStoredConfig,
  type EncryptionConfig,
  type EncryptionConfigStart,
  type StoredConfigForm,
  type StoredEncryptionConfig,
} from './encryptionConfig';
export {
  decryptSecretPart,
  decryptText,
  openSecretPart,
  encryptSecretPart,
  encryptText,
  envelopeOf,
  parseEnvelope,
  sealSecretPart,
  serializeEnvelope,
  type EnvelopeConfig,
  type ParsedEnvelope,
} from './envelope';
export { hasReusedEnvelope } from './envelopeReuse';
export { openInWorkers } from './workerOpening';
export { EncryptionFormatError, VaultCryptoError } from './failures';
