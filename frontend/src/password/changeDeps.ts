import type { Writable } from 'svelte/store';
import type { VaultLock } from '../session/vaultLock';
import type { StorageResult } from '../storage/storageResult';
import type { CoveredKeys } from './changeJournal';

/** The storage calls of a change; each answers its own outcome. */
export interface ChangeStorage {
  hasKey(key: string): Promise<StorageResult<boolean>>;
  getKey(
    key: string,
    defaultValue?: unknown,
    useRecordConfig?: boolean,
    decrypt?: boolean,
    mapKey?: string | null,
  ): Promise<StorageResult<unknown>>;
  setKey(
    key: string,
    value: unknown,
    encrypt?: boolean,
    mapKey?: string | null,
  ): Promise<StorageResult<void>>;
  /** The stored form of a value under the password the user store holds at the call; throws. */
  encryptFields(key: string, value: unknown, mapKey?: string | null): Promise<unknown>;
  setStoredText(key: string, text: string): Promise<StorageResult<void>>;
  copyKey(from: string, to: string): Promise<StorageResult<void>>;
  removeKey(key: string): Promise<StorageResult<void>>;
}

export interface ChangeUserStore extends Writable<{
  password: Uint8Array | string | null;
  passwordHint: string;
}> {
  storeHint(hint: string): Promise<void>;
}

/** What a change needs of the token store: its queue held for the whole change, its vault and record counts. */
export interface ChangeTokens {
  whileHeld<T>(work: () => Promise<T>): Promise<T>;
  /** Inside `whileHeld`: the opened vault document when memory holds what is stored, else null. */
  storedDocument(): unknown;
  markRekeyed(): void;
  getTokensCount(): number;
  getDeletedTokensCount(): number;
}

export interface ChangeSyncFlags {
  enabled?: boolean;
  isLocalStateDirty: boolean;
  hasPasswordChange: boolean;
}

export interface ChangeSyncConfig extends Writable<ChangeSyncFlags & Record<string, unknown>> {
  save(): Promise<StorageResult<void>>;
  /** The stored configuration could not be read at the unlock: memory does not hold it. */
  isDamaged(): boolean;
}

export interface ChangeSyncManager {
  stop(): Promise<void>;
  startSync(): Promise<void>;
}

export interface PasswordChangeDeps {
  appConfig: CoveredKeys;
  storage: ChangeStorage;
  user: ChangeUserStore;
  tokens: ChangeTokens;
  syncConfig: ChangeSyncConfig;
  syncManager: ChangeSyncManager;
  busyState: { startSpinner(name: string, immediate?: boolean): void; stopSpinner(name: string): void };
  /** Held for the whole change: the auto-lock waits for its end, and a second change is refused. */
  lock?: Pick<VaultLock, 'hold' | 'isHeld'>;
  newTxid?: () => string;
}

/** Where a change stopped. Only "restore" leaves copies behind on purpose: backups that are the only old copy. */
export type PasswordChangeFailure =
  | 'busy'
  | 'syncNotStopped'
  | 'pendingRestore'
  | 'workCopies'
  | 'reencryption'
  | 'backups'
  | 'commit'
  | 'restore';

export type PasswordChangeOutcome =
  | { ok: true; announced: boolean; syncStateSaved: boolean }
  | {
      ok: false;
      failure: PasswordChangeFailure;
      /** The translation key of the cause, shown after `password.errorChangingPassword`. */
      cause: string | null;
      /** Some keys could not be copied back: their backups stay until the next unlock with the old password. */
      backupsKept: boolean;
      detail: string;
    };

const CAUSES: Record<PasswordChangeFailure, string | null> = {
  busy: 'operations.inProgress',
  syncNotStopped: null,
  pendingRestore: 'password.failedRestoringBackups',
  workCopies: 'password.errorCreatingWorkCopies',
  reencryption: 'password.failedEnablingCopies',
  backups: 'password.failedMakingBackups',
  // Every key was copied back: the data is as it was, the new password was not applied.
  commit: 'password.failedEnablingCopies',
  restore: 'password.failedRestoringBackups',
};

export function failed(
  failure: PasswordChangeFailure,
  detail: string,
  backupsKept = false,
): PasswordChangeOutcome {
  return { ok: false, failure, cause: CAUSES[failure], backupsKept, detail };
}

export function errorText(error: unknown): string {
  return error instanceof Error ? error.message || error.name : typeof error;
}
