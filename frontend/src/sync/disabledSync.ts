import { get, type Readable } from 'svelte/store';
import type { SyncConfiguration } from './syncConfig';

/** What the token store and the scheduler call on the synchronisation client. */
export interface SyncApiClient {
  registerWithServer(): Promise<string | undefined>;
  syncUp(vault: unknown): Promise<false | Response>;
  syncDown(force?: boolean): Promise<false | { status: number; content: unknown; jwt?: string }>;
  ping(apiKey: string): Promise<boolean>;
}

/** The control object the application root publishes as `syncManager`. */
export interface SyncManagerControl {
  startSync(): Promise<void>;
  stopSync(): void;
}

/**
 * The client while synchronisation is not built into this page: every transfer is refused without
 * sending, as the real client refuses while sync is off.
 */
export function createDisabledSyncApiClient(): SyncApiClient {
  return {
    registerWithServer: async () => undefined,
    syncUp: async () => false,
    syncDown: async () => false,
    ping: async () => false,
  };
}

/**
 * A scheduler that keeps nothing running: registration only ever runs while sync is enabled, which
 * nothing in this page can switch on yet, so start and stop have no work to start or cancel.
 */
export function createDisabledSyncManager(syncConfig: Readable<SyncConfiguration>): SyncManagerControl {
  return {
    async startSync() {
      if (get(syncConfig).enabled) {
        console.log('startSync: synchronisation is not available in this build');
      }
    },
    stopSync() {},
  };
}
