// Entry of the storage service, its drivers and the stored form.
export { storage, createStorage, type StorageDriverKind } from './createStorage';
export { StorageService, type StorageStatus, type PasswordSource } from './storageService';
export {
  STORED,
  describeFailure,
  storageFailure,
  storageSuccess,
  type StorageFailure,
  type StorageOperation,
  type StorageResult,
  type StorageSuccess,
} from './storageResult';
export { FieldEncryptionMap, resolveMapKey, listedProperties } from './fieldEncryptionMap';
export { FileStorageDriver } from './fileStorageDriver';
export { KeychainStorageDriver } from './keychainStorageDriver';
export { createLocalSecureStore, type SecureKeyValueStore } from './secureKeyValueStore';
export { UnreadableKeyError, type StorageDriver, type StorageInfo } from './storageDriver';
export { isValidStorageKey, baseStorageKey } from './storageKey';
