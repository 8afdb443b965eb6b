import type { StorageInfo } from '../../storage/index';

/** What the about panel says of where the data lives; the folder is shown as text. */
export function storageLocation(info: StorageInfo | null | undefined, secureStorageText: string): string {
  const folder = info?.dataDir;
  if (!folder) {
    return '-';
  }
  return folder === '__keychain__' ? secureStorageText : folder;
}
