import { get, writable, type Readable, type Writable } from 'svelte/store';
import { vaultLock } from '../../session/vaultLock';
import type { SyncConfiguration } from '../../sync/index';

export const KEY_SPEC_ERROR = 'sync.confApiKeySpec';
export const KEY_REJECTED_ERROR = 'sync.confApiKeyRejected';
/** The key could not be tested: the server did not answer (no network, time-out). */
export const SERVER_UNREACHABLE_ERROR = 'sync.error';
export const SAVE_DELAY_MS = 600;

export interface SyncSettingsState {
  enabled: boolean;
  key: string;
  switchError: string;
  keyError: string;
  /** A key is being tested with the server. */
  checking: boolean;
}

export interface SyncSettingsDeps {
  /** The configuration store; `save` writes the whole record as it is in memory. */
  syncConfig: Writable<SyncConfiguration> & { save(): Promise<{ ok: boolean }> };
  ping(apiKey: string): Promise<boolean>;
  /** The one published scheduler. */
  manager: { startSync(): Promise<void>; stop(): Promise<void> };
  isValidApiKey(text: string): boolean;
  saveDelayMs?: number;
  /** Resolves once no password change runs (the page's vault lock by default). */
  whenIdle?: () => Promise<void>;
}

export interface SyncSettings {
  state: Readable<SyncSettingsState>;
  keyChanged(text: string): void;
  /** A key the scan view put into the configuration in memory: stored like a typed one, even if shown already. */
  keyScanned(text: string): void;
  switchChanged(on: boolean): Promise<void>;
  /** Runs a pending save now (nothing when none waits); resolves when it and the key test it needs have ended. */
  flush(): Promise<void>;
}

/**
 * The sync settings' rules: switching on tests the key with the server first, a key edit is stored without a
 * test, a change is stored 600 ms after the last edit, and every stored change starts or stops the one scheduler.
 */
export function createSyncSettings(deps: SyncSettingsDeps): SyncSettings {
  const { syncConfig } = deps;
  const stored = get(syncConfig);
  const initialKey = String(stored.__decrypted?.apiKey ?? '');
  const state = writable<SyncSettingsState>({
    enabled: Boolean(stored.enabled),
    key: initialKey,
    switchError: '',
    keyError: '',
    checking: false,
  });
  let timer: ReturnType<typeof setTimeout> | undefined;
  // Edits not stored yet: they are stored (with sync off) before a key test, so a refusal loses none of them.
  let unsaved = false;
  let running: Promise<void> = Promise.resolve();

  const patch = (changes: Partial<SyncSettingsState>) => state.update((value) => ({ ...value, ...changes }));

  function schedule(): void {
    unsaved = true;
    clearTimeout(timer);
    timer = setTimeout(() => {
      timer = undefined;
      void commit(save);
    }, deps.saveDelayMs ?? SAVE_DELAY_MS);
  }

  /** One commit at a time, so that no save runs while a key test is pending. */
  function commit(work: () => Promise<void>): Promise<void> {
    running = running.then(work, work);
    return running;
  }

  /** Switching on: the server tests the key before sync is stored on. */
  async function testKeyAndSave(): Promise<void> {
    const { enabled, key } = get(state);
    if (!enabled) {
      await save();
      return;
    }
    if (unsaved) {
      // Edits waiting to be stored go in with sync off, so that a refusal loses none of them.
      await save(false);
    }
    patch({ checking: true });
    let accepted: boolean;
    try {
      accepted = await deps.ping(key);
    } catch {
      // No answer says nothing about the key: the server was not reached.
      patch({ enabled: false, switchError: SERVER_UNREACHABLE_ERROR, keyError: '' });
      return;
    } finally {
      patch({ checking: false });
    }
    if (!accepted) {
      patch({ enabled: false, switchError: KEY_REJECTED_ERROR, keyError: KEY_REJECTED_ERROR });
      return;
    }
    patch({ switchError: '' });
    await save();
  }

  async function save(enabled = get(state).enabled): Promise<void> {
    // A password change re-encrypts the configuration: written meanwhile, it would be under whichever password the
    // user store holds at that instant, or be replaced by the change's copy.
    await (deps.whenIdle ?? vaultLock.whenReleased)();
    unsaved = false;
    const { key } = get(state);
    const current = get(syncConfig);
    const parts = key.split('_');
    const secret: Record<string, unknown> = { ...current.__decrypted, apiKey: key };
    if (key === '') {
      delete secret.accountId;
      delete secret.userId;
    } else {
      secret.accountId = parts[1];
      secret.userId = parts[2];
    }
    const next: SyncConfiguration = {
      ...current,
      enabled,
      __decrypted: secret as unknown as SyncConfiguration['__decrypted'],
    };
    if (!next.enabled) {
      next.isErrorState = false;
    }
    const previous = current.__decrypted ?? {};
    const otherAccount =
      key !== '' && (secret.accountId !== previous.accountId || secret.userId !== previous.userId);
    if (otherAccount) {
      // The last shared state was another account's: merge into the new one instead of replacing the list.
      next.lastSharedStateSid = '';
      next.lastSharedStateTs = '';
      next.isLocalStateDirty = true;
    }
    syncConfig.set(next);
    let saved = false;
    try {
      saved = (await syncConfig.save()).ok;
    } catch {
      saved = false;
    }
    if (!saved) {
      // What is in memory stays what is stored: nothing runs on a configuration that was not kept.
      syncConfig.set(current);
      console.error('Error saving sync option');
      return;
    }
    if (next.enabled && key !== '') {
      await deps.manager.startSync();
    } else {
      await deps.manager.stop();
    }
  }

  function keyChanged(text: string): void {
    if (text.trim() !== get(state).key) {
      applyKey(text.trim());
    }
  }

  function applyKey(key: string): void {
    patch({ key });
    if (key === '') {
      patch({ keyError: get(state).enabled ? KEY_SPEC_ERROR : '' });
    } else if (deps.isValidApiKey(key)) {
      patch({ keyError: '' });
    } else {
      patch({ keyError: KEY_SPEC_ERROR });
      return;
    }
    schedule();
  }

  async function switchChanged(on: boolean): Promise<void> {
    patch({ enabled: on });
    if (!on) {
      patch({ switchError: '', keyError: '' });
      schedule();
      return;
    }
    const { key } = get(state);
    if (key === '' || !deps.isValidApiKey(key)) {
      patch({ keyError: KEY_SPEC_ERROR });
      return;
    }
    clearTimeout(timer);
    timer = undefined;
    await commit(testKeyAndSave);
  }

  async function flush(): Promise<void> {
    if (timer === undefined) {
      await running;
      return;
    }
    clearTimeout(timer);
    timer = undefined;
    await commit(save);
  }

  return {
    state: { subscribe: state.subscribe },
    keyChanged,
    keyScanned: (text) => applyKey(text.trim()),
    switchChanged,
    flush,
  };
}

/** The clock difference to show, in seconds, or null: only while syncing and beyond the threshold either way. */
export function clockDifference(skewMs: number, active: boolean, thresholdMs: number): string | null {
  if (!active || !(Math.abs(skewMs) > thresholdMs)) {
    return null;
  }
  // Hundredths, halves upward, written without trailing zeros.
  const hundredths = Math.floor(Math.abs(skewMs) / 10 + 0.5);
  return String(hundredths / 100);
}
