import { get, writable, type Readable } from 'svelte/store';
import { TIMEOUT_30_MN, type AppConstants } from '../config/appConfig';
import { HostChannel } from '../host/hostChannel';
import { hostBridge, type UpdateMetadata, type UpdateProgressEvent } from '../host/hostCommands';

/** The update offered to the user: the default record, or a release the host found, marked available. */
export type UpdateRecord =
  { available: false; version: null; date: null } | (UpdateMetadata & { available: true });

export interface UpdateState {
  /** null: the last desktop check found no newer release. */
  update: UpdateRecord | null;
  /** '', a key of the `updates` family naming the installation's step, or 'error'. */
  operation: string;
  /** The text of the failure that ended an installation; shown as text, never as markup. */
  error: string;
  /** Per cent of the download received, 0 to 100. */
  downloadProgress: number;
}

/** The host commands the checker uses; tests give a stub. */
export interface UpdaterBridge {
  check(): Promise<UpdateMetadata | null>;
  downloadAndInstall(rid: number, onEvent: HostChannel<UpdateProgressEvent>): Promise<unknown>;
  restart(): Promise<unknown>;
  channel(onMessage: (event: UpdateProgressEvent) => void): HostChannel<UpdateProgressEvent>;
}

export interface UpdateClock {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface UpdateStateOptions {
  appConfig: Pick<AppConstants, 'platform'>;
  appInfo: { version: string };
  bridge?: UpdaterBridge;
  clock?: UpdateClock;
  period?: number;
}

export interface UpdateStateStore extends Readable<UpdateState> {
  checkForUpdate(): Promise<boolean>;
  scheduleUpdateCheck(): boolean;
  progressListener(event: UpdateProgressEvent): void;
  downloadAndInstallUpdate(): Promise<boolean>;
  /** True from the start of an installation until it failed (a successful one ends with the restart). */
  readonly installing: Readable<boolean>;
  /** Cancels the periodic check for good. */
  destroy(): void;
}

export const hostUpdater: UpdaterBridge = {
  check: () => hostBridge.updater.check(),
  downloadAndInstall: (rid, onEvent) => hostBridge.updater.downloadAndInstall(rid, onEvent),
  restart: () => hostBridge.process.restart(),
  channel: (onMessage) => new HostChannel<UpdateProgressEvent>(onMessage),
};

const realClock: UpdateClock = {
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export const noUpdate = (): UpdateRecord => ({ available: false, version: null, date: null });

const initialState = (): UpdateState => ({
  update: noUpdate(),
  operation: '',
  error: '',
  downloadProgress: 0,
});

/** Per cent received; without a known total nothing can be said until the download has finished. */
export function percentOf(received: number, total: number | null, finished = false): number {
  if (total === null || !Number.isFinite(total) || total <= 0) {
    return finished ? 100 : 0;
  }
  return Math.min(100, Math.max(0, (received / total) * 100));
}

function failureText(reason: unknown): string {
  if (typeof reason === 'string') {
    return reason;
  }
  return reason instanceof Error ? reason.message : String(reason);
}

/**
 * The `updateState` store: asks the host at start and every 30 minutes whether a newer release exists, and
 * runs its download and installation, then the restart. Only "desktop" asks the host; "web" always has no
 * update; the mobile platforms do nothing.
 */
export function createUpdateStateStore(options: UpdateStateOptions): UpdateStateStore {
  const bridge = options.bridge ?? hostUpdater;
  const clock = options.clock ?? realClock;
  const period = options.period ?? TIMEOUT_30_MN;
  const state = writable<UpdateState>(initialState());
  const installing = writable(false);
  let armed: unknown = null;
  // After destroy nothing arms again, also when a check under way answers later.
  let destroyed = false;
  // The host check under way. The host keeps only the handle of the check that finished last, so a check
  // asked for meanwhile (a press during a periodic one) shares this answer instead of overlapping it: the
  // handle the page keeps is then always the one the host still holds.
  let running: Promise<boolean> | null = null;
  let received = 0;
  let total: number | null = 0;

  const platform = () => options.appConfig.platform;
  const serves = () => platform() === 'desktop' || platform() === 'web';

  function disarm(): boolean {
    if (armed === null) {
      return false;
    }
    clock.clearTimeout(armed);
    armed = null;
    return true;
  }

  function scheduleUpdateCheck(): boolean {
    if (!serves() || destroyed) {
      return false;
    }
    disarm();
    armed = clock.setTimeout(() => {
      armed = null;
      void checkForUpdate().then(() => scheduleUpdateCheck());
    }, period);
    return true;
  }

  async function checkForUpdate(): Promise<boolean> {
    if (!serves()) {
      return false;
    }
    const rearm = disarm();
    let checked = true;
    if (platform() === 'web') {
      state.set(initialState());
    } else if (get(installing)) {
      // The running installation keeps its progress; the next periodic check looks again.
      checked = false;
    } else {
      running ??= askHost().finally(() => {
        running = null;
      });
      checked = await running;
    }
    if (rearm) {
      scheduleUpdateCheck();
    }
    return checked;
  }

  async function askHost(): Promise<boolean> {
    try {
      const found = await bridge.check();
      // Installations wait for this answer; the guard keeps a late one from ever resetting their progress.
      if (!get(installing)) {
        state.set({
          update: found ? { ...found, available: true } : null,
          operation: '',
          error: '',
          downloadProgress: 0,
        });
      }
      return true;
    } catch (error) {
      console.error('Update check failed', error);
      return false;
    }
  }

  function progressListener(event: UpdateProgressEvent): void {
    let operation = 'updates.starting';
    let finished = false;
    switch (event?.event) {
      case 'Started':
        total = event.data?.contentLength ?? null;
        operation = 'updates.downloadStarted';
        break;
      case 'Progress':
        received += Number(event.data?.chunkLength) || 0;
        operation = 'updates.downloadInProgress';
        break;
      case 'Finished':
        operation = 'updates.downloadComplete';
        finished = true;
        break;
    }
    state.update((value) => ({
      update: value.update,
      operation,
      error: '',
      downloadProgress: percentOf(received, total, finished),
    }));
  }

  async function downloadAndInstallUpdate(): Promise<boolean> {
    if (!serves()) {
      return false;
    }
    // A check under way may offer a newer release when it finishes: install what it leaves offered.
    if (running) {
      await running;
    }
    const update = get(state).update;
    if (!update?.available || platform() !== 'desktop' || get(installing)) {
      return false;
    }
    received = 0;
    total = 0;
    // A new attempt starts clean: the failure of the one before is no longer what is happening.
    const previous = get(state);
    if (previous.operation || previous.error || previous.downloadProgress) {
      state.set({ update: previous.update, operation: '', error: '', downloadProgress: 0 });
    }
    installing.set(true);
    try {
      await bridge.downloadAndInstall(update.rid, bridge.channel(progressListener));
      state.update((value) => ({
        update: value.update,
        operation: 'updates.installedRestart',
        error: '',
        downloadProgress: percentOf(received, total, true),
      }));
      await bridge.restart();
      return true;
    } catch (error) {
      console.error('Update installation failed', error);
      state.update((value) => ({
        update: value.update,
        operation: 'error',
        error: failureText(error),
        downloadProgress: 100,
      }));
      installing.set(false);
      return false;
    }
  }

  return {
    subscribe: state.subscribe,
    checkForUpdate,
    scheduleUpdateCheck,
    progressListener,
    downloadAndInstallUpdate,
    installing: { subscribe: installing.subscribe },
    destroy: () => {
      destroyed = true;
      disarm();
    },
  };
}
