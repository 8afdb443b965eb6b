import type { Readable, Writable } from 'svelte/store';
import type { StorageResult } from '../storage/storageResult';
import type { PasswordSource, StorageStatus } from '../storage/storageService';
import type { TokensStorage, VaultLoadOutcome, VaultSaveOutcome } from '../tokens/index';

/** What the shell and the services it creates need of the storage service; the status only reports. */
export interface StorageLike extends Readable<StorageStatus>, TokensStorage {
  getKey(
    key: string,
    defaultValue?: unknown,
    useRecordConfig?: boolean,
    decrypt?: boolean,
  ): Promise<StorageResult<unknown>>;
  setKey(
    key: string,
    value: unknown,
    encrypt?: boolean,
    mapKey?: string | null,
  ): Promise<StorageResult<void>>;
  /** The stored form, kept for the key's next decrypting read (which then opens it without reading again). */
  readKept(key: string, peek?: (text: string) => void): Promise<StorageResult<unknown>>;
  forgetKept(): void;
  /** Starts reading a key's stored text for its next `readKept`. */
  readAhead?(key: string): void;
  copyKey(from: string, to: string): Promise<StorageResult<void>>;
  removeKey(key: string): Promise<StorageResult<void>>;
  setUserStore?(user: PasswordSource): void;
}

export interface UserValue {
  password: Uint8Array | string | null;
  passwordHint: string;
}

export interface UserStoreLike extends Writable<UserValue> {
  load(): Promise<void>;
  delete(reset?: boolean): Promise<void>;
  storeHint(hint: string): Promise<void>;
}

export interface PreferencesValue {
  appForcedLogoutPeriod?: number;
  clearSearchFieldPeriod?: number;
  biometricsEnabled?: boolean;
  biometricsSuggested?: boolean;
  sortMethod?: string;
  userLanguage?: string;
  userTheme?: string;
  accentColor?: string;
  systemTheme?: string;
  [field: string]: unknown;
}

export interface PreferencesLike extends Writable<PreferencesValue> {
  load(): Promise<void>;
  setKey(key: string, value: unknown): Promise<void> | void;
}

export interface TokensLike extends Readable<{ version: number; count?: number; deletedCount?: number }> {
  loadFromStorage(syncAfter?: boolean): Promise<VaultLoadOutcome>;
  saveToStorage(syncAfter?: boolean): Promise<VaultSaveOutcome>;
  isSetTokensConfig(): boolean;
  refresh(sortMethod?: string): void;
  /** Holds back the store's changes and saves until `step` has settled. */
  waitFor?(step: Promise<unknown>): void;
  /** Starts loading what the list will need while the password is checked. */
  prepareForList?(): void;
  /** Runs `work` once every change, load and save queued before it has ended. */
  whileHeld?<T>(work: () => Promise<T>): Promise<T>;
}

export type { BiometricsState } from '../device/biometrics';
