// What the token store needs of its neighbours: the storage service, the synchronisation client and the
// synchronisation configuration. Each is given to it, so that tests can stand in for them.
import type { Writable } from 'svelte/store';
import type { StorageResult } from '../storage/storageResult';
import type { VaultDocument } from './vaultDocument';

/** The storage calls the token store makes; each answers its own outcome. */
export interface TokensStorage {
  hasKey(key: string): Promise<StorageResult<boolean>>;
  getKey<T>(key: string, defaultValue?: T | null): Promise<StorageResult<unknown>>;
  setKey(
    key: string,
    value: unknown,
    encrypt?: boolean,
    mapKey?: string | null,
  ): Promise<StorageResult<void>>;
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
  /** Whether a transfer is in flight: a refusal then means "later", not "never". */
  isBusy?(): boolean;
  /** Resolves once no transfer is in flight. */
  whenIdle?(): Promise<void>;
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

/** The configuration store; `save` writes it whole (and refuses while its stored form is damaged). */
export interface TokensSyncConfigStore extends Writable<TokensSyncConfiguration> {
  save(): Promise<StorageResult<void>>;
  /** The stored configuration could not be read: it is kept as it is and synchronisation is off. */
  isDamaged?(): boolean;
  /** `save`, skipped when the stored configuration already says the same. */
  saveIfChanged?(): Promise<StorageResult<void>>;
}
