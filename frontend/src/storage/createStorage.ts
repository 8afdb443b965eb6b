import type { AppConstants } from '../config/appConfig';
import { FileStorageDriver } from './fileStorageDriver';
import { KeychainStorageDriver } from './keychainStorageDriver';
import type { StorageDriver } from './storageDriver';
import { StorageService } from './storageService';

export type StorageDriverKind = 'file' | 'keychain';

/** The page's one storage service; `createStorage` gives it its driver at start-up. */
export const storage = new StorageService();

function newDriver(kind: StorageDriverKind): StorageDriver {
  return kind === 'file' ? new FileStorageDriver() : new KeychainStorageDriver();
}

/** Gives `storage` the driver of the kind; later calls return the same instance with its first driver. */
export function createStorage(kind: string, _appConfig?: AppConstants): StorageService {
  if (kind !== 'file' && kind !== 'keychain') {
    throw new Error('Unknown storage driver');
  }
  if (!storage.driver) {
    storage.attachDriver(newDriver(kind));
  }
  return storage;
}
