import type { Readable, Writable } from 'svelte/store';

/** What the shell needs of the storage service: its status is the store value. */
export interface StorageLike extends Readable<string> {
  hasKey(key: string): Promise<boolean>;
  getKey(key: string, defaultValue?: unknown, useRecordConfig?: boolean, decrypt?: boolean): Promise<unknown>;
  setKey(key: string, value: unknown, encrypt?: boolean): Promise<boolean>;
  setUserStore?(user: unknown): void;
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
  loadFromStorage(syncAfter?: boolean): Promise<true | undefined | void>;
  isSetTokensConfig(): boolean;
  refresh(sortMethod?: string): void;
  /** Forgets the decrypted records and marks the vault not loaded. */
  unload?(): void;
}

export type { BiometricsState } from '../device/biometrics';

export interface ToastQueueLike {
  add(toast: { message: string; classes: string }): void;
}
