import type { AppConstants } from '../config/appConfig';
import type { StorageResult } from '../storage/storageResult';

/**
 * What is stored of the vault: the witness; a vault without its witness; nothing at all (the first run); or
 * "unknown" when the storage cannot tell (an unreadable folder), which is damaged data, never a first run.
 */
export type VaultPresence = 'witness' | 'vaultOnly' | 'nothing' | 'unknown';

interface PresenceStorage {
  hasKey(key: string): Promise<StorageResult<boolean>>;
}

export async function readPresence(
  storage: PresenceStorage,
  appConfig: Pick<AppConstants, 'witnessStorageKey' | 'storageKey'>,
): Promise<VaultPresence> {
  const witness = await storage.hasKey(appConfig.witnessStorageKey);
  if (!witness.ok) {
    return 'unknown';
  }
  if (witness.value) {
    return 'witness';
  }
  const vault = await storage.hasKey(appConfig.storageKey);
  if (!vault.ok) {
    return 'unknown';
  }
  return vault.value ? 'vaultOnly' : 'nothing';
}

/** The prompt asks for a new password (typed twice) only when nothing at all is stored. */
export function isFirstRun(presence: VaultPresence): boolean {
  return presence === 'nothing';
}
