import { derived, type Readable } from 'svelte/store';
import type { SyncConfiguration } from './syncConfig';

export const SYNC_NONE = 0;
export const SYNC_DISABLED = 1;
export const SYNC_ENABLED = 2;
export const SYNC_REGISTERED = 3;
export const SYNC_ACTIVE = 10;
export const SYNC_NOT_REGISTERED = 64;
export const SYNC_ERROR = 65;
export const SYNC_SERVER_NOT_AVAILABLE = 66;

/** Glyph names as drawn by the kit's `Icon`. */
export type SyncGlyph = 'cloud' | 'cloud--offline' | 'cloud--sync';

export interface SyncStatus {
  state: number;
  icon: SyncGlyph;
  text: string;
}

export const SYNC_STATUS_NONE: SyncStatus = Object.freeze({
  state: SYNC_NONE,
  icon: 'cloud',
  text: 'sync.none',
});

/** Later rules replace earlier ones; an error wins whether sync is on or not. */
export function computeSyncStatus(config: SyncConfiguration | null | undefined): SyncStatus {
  let status: SyncStatus;
  if (!config?.enabled) {
    status = { state: SYNC_DISABLED, icon: 'cloud--offline', text: 'sync.disabled' };
  } else if (!config.isRegistered) {
    status = { state: SYNC_NOT_REGISTERED, icon: 'cloud', text: 'sync.notRegistered' };
  } else {
    status = { state: SYNC_ACTIVE, icon: 'cloud--sync', text: 'sync.enabled' };
  }
  if (!config || config.isErrorState) {
    status = { state: SYNC_ERROR, icon: 'cloud--offline', text: 'sync.error' };
  }
  return status;
}

export type SyncStatusStore = Readable<SyncStatus>;

let instance: SyncStatusStore | null = null;

export function createSyncStatusStore(syncConfig: Readable<SyncConfiguration>): SyncStatusStore {
  instance ??= derived(syncConfig, computeSyncStatus, SYNC_STATUS_NONE);
  return instance;
}
