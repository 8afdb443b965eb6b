import type { Readable, Writable } from 'svelte/store';
import type { VaultDocument } from './vaultDocument';

export type StorageStatus = '' | 'loading' | 'ready' | 'error';

/** What the token store needs of the storage service; its status is the store value. */
export interface TokensStorage extends Readable<StorageStatus> {
  hasKey(key: string): Promise<boolean>;
  getKey<T>(key: string, defaultValue?: T | null): Promise<unknown>;
  setKey(key: string, value: unknown, encrypt?: boolean, mapKey?: string | null): Promise<boolean>;
  encryptFields<T>(key: string, value: T, mapKey?: string | null): Promise<unknown>;
  decryptFields<T>(
    key: string,
    value: T,
    useRecordConfig?: boolean,
    mapKey?: string | null,
  ): Promise<unknown>;
}

/** The answer of a download: the client gives false instead when it refuses to send. */
export interface SyncDownAnswer {
  status: number;
  content: unknown;
  jwt?: string;
}

/** The part of an HTTP response the store reads after an upload. */
export interface SyncUpResponse {
  status: number;
}

/** The synchronisation client's two state transfers. */
export interface TokensSyncClient {
  syncDown(force?: boolean): Promise<SyncDownAnswer | false>;
  syncUp(vault: VaultDocument): Promise<SyncUpResponse | false>;
}

/** The members of the synchronisation configuration that the token store reads or writes. */
export interface TokensSyncConfiguration {
  enabled?: boolean;
  clientId?: string;
  isLocalStateDirty: boolean;
  isErrorState: boolean;
  lastError: string;
  hasPasswordChange: boolean;
  lastSharedStateSid: string;
  lastSharedStateTs: unknown;
  [member: string]: unknown;
}

export type TokensSyncConfigStore = Writable<TokensSyncConfiguration>;

export interface ToastInput {
  message: string;
  classes: string;
}

export interface ToastSink {
  add(toast: ToastInput): unknown;
}

export type Translate = (key: string, args?: (string | number)[]) => string;
