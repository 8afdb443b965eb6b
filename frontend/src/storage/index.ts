// Entry of the storage service, its drivers and the stored form.
export { storage, createStorage, type StorageDriverKind } from './createStorage';
export { StorageService, type StorageStatus, type PasswordSource } from './storageService';
export { StorageReadFailure, isStorageFailure } from './storageFailure';
export { FieldEncryptionMap, resolveMapKey, listedProperties } from './fieldEncryptionMap';
export { FileStorageDriver } from './fileStorageDriver';
export { KeychainStorageDriver } from './keychainStorageDriver';
export { createLocalSecureStore, type SecureKeyValueStore } from './secureKeyValueStore';
export { UnreadableKeyError, type StorageDriver, type StorageInfo } from './storageDriver';
export { isValidStorageKey, baseStorageKey } from './storageKey';
export { isScannerSupported, detectScannerSupport, type NativePlatformProbe } from './scannerSupport';
