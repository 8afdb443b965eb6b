import { get, type Readable, type Writable } from 'svelte/store';
import { isServerId } from './accessKey';
import { FatalStreamError, RetryableStreamError, runEventStream, type Visibility } from './liveStream';
import type { SyncConfiguration } from './syncConfig';
import { safeErrorText } from './syncErrors';

export const REGISTRATION_RETRY_DELAY_DEFAULT = 5000;
export const MAX_REGISTRATION_RETRY_DELAY = 80000;
export const NEW_STATE_REFETCH_DELAY = 60000;
export const MAX_SYNC_DOWN_RETRIES = 5;

/** A download's answer as the token store hands it on: false when refused or failed. */
export type SyncDownOutcome = false | undefined | { status: number; content?: unknown; jwt?: string };

/** What the scheduler needs of the token store. */
export interface SchedulerTokens {
  syncDown(force?: boolean): Promise<unknown>;
  syncUp(): Promise<unknown>;
  /** How every upload ended, whoever asked for it; returns the unsubscribe function. */
  onUploadEnded?(listener: (outcome: 'sent' | 'failed' | 'skipped') => void): () => void;
}

/** What the scheduler needs of the synchronisation client. */
export interface SchedulerClient {
  registerWithServer(): Promise<string | undefined>;
  isBusy(): boolean;
  whenIdle(): Promise<void>;
}

export interface SyncManagerDeps {
  appConfig: {
    otpCycleDuration: number;
    sync: {
      sseServer: Readonly<Record<string, string>>;
      topicSite: string;
      syncDownMinInterval: number;
      syncDownPerPeriod: number;
    };
  };
  features: { get<T>(key: string, defaultValue?: T): T };
  busyState: { startSpinner(name: string, immediate?: boolean): void; stopSpinner(name: string): void };
  isLoggedIn: Readable<boolean>;
  syncConfig: Writable<SyncConfiguration>;
  tokens: SchedulerTokens;
  syncer: SchedulerClient;
  /** The vault's `locked` event: subscribes a listener, returns the unsubscribe function. */
  onLocked?: (listener: () => void) => () => void;
  fetch?: typeof fetch;
  visibility?: Visibility;
  random?: () => number;
}

export interface SyncManager {
  /** (Re)starts: registration, a first download, the upload when dirty, then the stream or polling. */
  startSync(): Promise<void>;
  /** Page hidden: cancels a pending registration retry and closes the stream; resolves once it is closed. */
  stopSync(): Promise<void>;
  /**
   * Stops everything (registration retry, scheduled and retried downloads, the stream) and resolves when the
   * work in flight has settled, the transfer included. Nothing starts again until `startSync`.
   */
  stop(): Promise<void>;
  registerWithServer(callback: (clientId: string) => Promise<void> | void): Promise<void>;
  increaseRegistrationDelay(delay: number): number;
  scheduleSync(): Promise<void>;
  setScheduledSyncTimer(): void;
  doSyncDown(): Promise<void>;
  startFetchSourceEventRequest(result: { jwt?: string }): Promise<void>;
  stopFetchSourceEventRequest(): void;
  /** Stops and lets go of the login subscription. */
  destroy(): void;
}

/** What start-up and page visibility use of the scheduler. */
export type SyncManagerControl = Pick<SyncManager, 'startSync' | 'stopSync'>;

type Timer = ReturnType<typeof setTimeout>;

function summary(result: unknown): string {
  const status =
    typeof result === 'object' && result !== null ? (result as { status?: unknown }).status : result;
  return JSON.stringify({ status: status ?? null });
}

export function createSyncManager(deps: SyncManagerDeps): SyncManager {
  const { appConfig, features, busyState, isLoggedIn, syncConfig, tokens, syncer } = deps;
  const random = deps.random ?? Math.random;

  let registrationRetryTimer: Timer | undefined;
  let registrationRetryDelay = REGISTRATION_RETRY_DELAY_DEFAULT;
  let uploadRetryTimer: Timer | undefined;
  let uploadRetryDelay = REGISTRATION_RETRY_DELAY_DEFAULT;
  let syncDownTimer: Timer | undefined;
  let syncDownRetryTimer: Timer | undefined;
  let syncDownRetries = 0;
  let streamController: AbortController | undefined;
  let streamDone: Promise<void> = Promise.resolve();
  // Raised by every stop, so that a registration answered after it does not carry on.
  let registrationGeneration = 0;
  // Set by `stop` until the next start: no timer, retry or event starts work meanwhile.
  let halted = false;
  // A cycle waiting for a transfer to end will fetch the newest state: further announcements join it.
  let cycleWaiting = false;
  const inFlight = new Set<Promise<unknown>>();

  const config = () => get(syncConfig);
  const enabled = () => config().enabled && !halted;

  function track<T>(work: Promise<T>): Promise<T> {
    inFlight.add(work);
    void work.finally(() => inFlight.delete(work)).catch(() => undefined);
    return work;
  }

  function increaseRegistrationDelay(delay: number): number {
    return Math.min(delay * 2, MAX_REGISTRATION_RETRY_DELAY);
  }

  function cancelRegistrationRetry(): void {
    clearTimeout(registrationRetryTimer);
    registrationRetryTimer = undefined;
  }

  function armRegistrationRetry(callback: (clientId: string) => Promise<void> | void): void {
    registrationRetryTimer = setTimeout(() => void registerWithServer(callback), registrationRetryDelay);
  }

  async function registerWithServer(callback: (clientId: string) => Promise<void> | void): Promise<void> {
    const current = config();
    if (!current.enabled || !current.__decrypted?.apiKey || !get(isLoggedIn) || halted) {
      return;
    }
    cancelRegistrationRetry();
    const generation = registrationGeneration;
    try {
      const id = await syncer.registerWithServer();
      if (generation !== registrationGeneration || halted) {
        return;
      }
      if (!id) {
        // The previous id stays: an outage must not cost the device its identity.
        syncConfig.update((value) => ({ ...value, isRegistered: false }));
        registrationRetryDelay = increaseRegistrationDelay(registrationRetryDelay);
        armRegistrationRetry(callback);
        return;
      }
      syncConfig.update((value) => ({ ...value, isRegistered: true, clientId: id }));
      registrationRetryDelay = REGISTRATION_RETRY_DELAY_DEFAULT;
      await callback(id);
    } catch (error) {
      if (generation !== registrationGeneration || halted) {
        return;
      }
      registrationRetryDelay = increaseRegistrationDelay(registrationRetryDelay);
      console.error(
        'registerWithServer: Registration error, retrying in ',
        registrationRetryDelay / 1000,
        ' seconds',
        safeErrorText(error),
      );
      armRegistrationRetry(callback);
    }
  }

  function cancelUploadRetry(): void {
    clearTimeout(uploadRetryTimer);
    uploadRetryTimer = undefined;
  }

  /**
   * A failed upload is tried again with the registration's back-off while the local state stays unsent: the
   * server may be back long before the next edit or the next scheduled download would send it.
   */
  function uploadEnded(outcome: 'sent' | 'failed' | 'skipped'): void {
    if (outcome === 'sent') {
      cancelUploadRetry();
      uploadRetryDelay = REGISTRATION_RETRY_DELAY_DEFAULT;
      return;
    }
    if (outcome !== 'failed' || uploadRetryTimer !== undefined || !enabled() || !get(isLoggedIn)) {
      return;
    }
    uploadRetryDelay = increaseRegistrationDelay(uploadRetryDelay);
    uploadRetryTimer = setTimeout(() => {
      uploadRetryTimer = undefined;
      if (enabled() && get(isLoggedIn) && config().isLocalStateDirty) {
        void track(upload());
      }
    }, uploadRetryDelay);
  }

  function setScheduledSyncTimer(): void {
    clearTimeout(syncDownTimer);
    syncDownTimer = undefined;
    if (halted) {
      return;
    }
    let delay: number;
    if (features.get('syncMode', 'sse') === 'sse') {
      delay = config().sseModeHttpRequestInterval || 600000;
    } else {
      const { syncDownMinInterval, syncDownPerPeriod } = appConfig.sync;
      const spread = (1000 * appConfig.otpCycleDuration) / syncDownPerPeriod - syncDownMinInterval;
      delay = syncDownMinInterval + spread * random();
    }
    syncDownTimer = setTimeout(() => void doSyncDown(), delay);
  }

  async function upload(): Promise<void> {
    busyState.startSpinner('syncUp', true);
    try {
      await tokens.syncUp();
    } catch (error) {
      console.error('scheduleSync: upload failed', safeErrorText(error));
    } finally {
      busyState.stopSpinner('syncUp');
    }
  }

  function uploadWanted(): boolean {
    const current = config();
    return enabled() && current.isRegistered && current.isLocalStateDirty && !current.isErrorState;
  }

  async function scheduleSync(): Promise<void> {
    if (!enabled() || !config().isRegistered) {
      return;
    }
    if (uploadWanted()) {
      await track(upload());
    }
    setScheduledSyncTimer();
  }

  /** Downloads once no transfer is in flight: one asked for during an upload waits instead of being refused. */
  async function downloadWhenIdle(): Promise<SyncDownOutcome> {
    for (;;) {
      if (syncer.isBusy()) {
        cycleWaiting = true;
        try {
          await syncer.whenIdle();
        } finally {
          cycleWaiting = false;
        }
      }
      if (!enabled()) {
        return false;
      }
      const result = (await tokens.syncDown()) as SyncDownOutcome;
      if (result !== false || !syncer.isBusy()) {
        return result;
      }
    }
  }

  function retryOrReschedule(): void {
    if (!get(isLoggedIn) || !enabled()) {
      return;
    }
    if (syncDownRetries <= MAX_SYNC_DOWN_RETRIES) {
      syncDownRetries += 1;
      clearTimeout(syncDownRetryTimer);
      syncDownRetryTimer = setTimeout(() => void doSyncDown(), NEW_STATE_REFETCH_DELAY);
      return;
    }
    // The retries are spent; downloads go on at the scheduled pace for as long as the outage lasts.
    setScheduledSyncTimer();
  }

  async function runCycle(answered: () => void): Promise<void> {
    if (!enabled()) {
      return;
    }
    const live = features.get('syncMode', 'sse') === 'sse';
    busyState.startSpinner('doSyncDown');
    stopFetchSourceEventRequest();
    try {
      let result: SyncDownOutcome;
      try {
        result = await downloadWhenIdle();
      } finally {
        busyState.stopSpinner('doSyncDown');
        answered();
      }
      if (halted) {
        return;
      }
      const good = Boolean(result) && (!live || Boolean((result as { jwt?: string }).jwt));
      if (!good) {
        throw new Error(`Invalid or no response from sync service, will retry soon. ${summary(result)}`);
      }
      syncDownRetries = 0;
      // A merge leaves the state dirty: the merged list goes up now, not with the next unrelated edit.
      if (uploadWanted()) {
        await upload();
      }
      if (!live) {
        if (enabled()) {
          setScheduledSyncTimer();
        }
        return;
      }
      await startFetchSourceEventRequest(result as { jwt?: string });
      if (enabled()) {
        setScheduledSyncTimer();
      }
    } catch (error) {
      if (halted) {
        return;
      }
      console.error(
        'doSyncDown:',
        error instanceof Error && !(error instanceof FatalStreamError) ? error.message : safeErrorText(error),
      );
      retryOrReschedule();
    }
  }

  /**
   * Asks once more for a newer state, with the stream now open. Announcements are lost while no stream is open:
   * each cycle closes it before its download and opens it only after, and a reconnect or a hidden page leaves a
   * gap too. A device that uploads in that gap would otherwise stay unheard of here until the 600 s download.
   * Anything stored after this request is announced on the open stream.
   */
  async function catchUp(): Promise<void> {
    try {
      const result = await downloadWhenIdle();
      if (!halted && result && uploadWanted()) {
        await upload();
      }
    } catch (error) {
      console.error('doSyncDown: catching up failed', safeErrorText(error));
    }
  }

  function startCycle(): { answered: Promise<void>; done: Promise<void> } {
    let markAnswered!: () => void;
    const answered = new Promise<void>((resolve) => (markAnswered = resolve));
    const done = track(runCycle(markAnswered).finally(markAnswered));
    return { answered, done };
  }

  function doSyncDown(): Promise<void> {
    return startCycle().done;
  }

  function onNewState(data: string): void {
    let announced: unknown;
    try {
      announced = data === '' ? {} : JSON.parse(data);
    } catch {
      return;
    }
    if (typeof announced !== 'object' || announced === null) {
      return;
    }
    const { clientId, sid } = announced as { clientId?: unknown; sid?: unknown };
    const current = config();
    if (
      typeof clientId !== 'string' ||
      clientId === '' ||
      clientId === current.clientId ||
      !isServerId(sid)
    ) {
      return;
    }
    // A device that has never downloaded has no sid: every announced state is newer than nothing.
    const own = current.lastSharedStateSid;
    if (own && !(own < sid)) {
      return;
    }
    if (!cycleWaiting) {
      void doSyncDown();
    }
  }

  function stopFetchSourceEventRequest(): void {
    streamController?.abort();
    streamController = undefined;
  }

  function startFetchSourceEventRequest(result: { jwt?: string }): Promise<void> {
    const current = config();
    if (!enabled()) {
      return Promise.resolve();
    }
    stopFetchSourceEventRequest();
    const controller = new AbortController();
    streamController = controller;
    const { accountId, userId, groupId } = current.__decrypted;
    const topic = `${appConfig.sync.topicSite}/${accountId}/${userId}/${groupId}`;
    const hub = appConfig.sync.sseServer[current.serverToUse] ?? appConfig.sync.sseServer.prod;
    const run = runEventStream({
      url: `${hub}?${new URLSearchParams({ topic }).toString()}`,
      headers: { Authorization: `Bearer ${result.jwt ?? ''}` },
      signal: controller.signal,
      fetch: deps.fetch,
      visibility: deps.visibility,
      onOpen(response) {
        const type = response.headers.get('content-type') ?? '';
        if (response.ok && type.startsWith('text/event-stream')) {
          if (enabled()) {
            void track(catchUp());
          }
          return;
        }
        if (response.status >= 400 && response.status < 500 && response.status !== 429) {
          throw new FatalStreamError(`live-update hub refused the stream, status ${response.status}`);
        }
        console.error('SSE response type', type);
        console.error('SSE response', response.status);
        throw new RetryableStreamError(`live-update hub answered status ${response.status}`);
      },
      onEvent(message) {
        if (message.event === 'FatalError') {
          throw new FatalStreamError('live-update hub sent FatalError');
        }
        if (message.event === 'newState') {
          onNewState(message.data);
        }
      },
      onClose() {
        if (!enabled()) {
          throw new FatalStreamError('live-update stream ended while sync is off');
        }
      },
      onError(error) {
        if (error instanceof FatalStreamError) {
          throw error;
        }
        if (!enabled()) {
          throw new FatalStreamError('live-update stream failed while sync is off');
        }
        console.error('There was an error during SSE request', safeErrorText(error));
        return NEW_STATE_REFETCH_DELAY;
      },
    }).finally(() => {
      if (streamController === controller) {
        streamController = undefined;
      }
    });
    streamDone = run.catch(() => undefined);
    return run;
  }

  async function startSync(): Promise<void> {
    await stopSync();
    halted = false;
    await registerWithServer(async () => {
      if (config().hasPasswordChange) {
        // The shared state is under the old password and cannot be read here: the change has to go up first.
        await scheduleSync();
      } else if (enabled() && config().isRegistered) {
        // The shared state comes in (merged while this device has unsent changes) before anything goes up: the
        // other devices take an upload as it stands, so one made first would drop whatever they sent meanwhile,
        // and a device joining the account would replace everyone's tokens with its own. The cycle uploads
        // right after the download.
        setScheduledSyncTimer();
      }
      if (!enabled()) {
        return;
      }
      await startCycle().answered;
    });
  }

  function stopSync(): Promise<void> {
    registrationGeneration += 1;
    cancelRegistrationRetry();
    cancelUploadRetry();
    stopFetchSourceEventRequest();
    return streamDone;
  }

  async function stop(): Promise<void> {
    halted = true;
    clearTimeout(syncDownTimer);
    clearTimeout(syncDownRetryTimer);
    syncDownTimer = undefined;
    syncDownRetryTimer = undefined;
    syncDownRetries = 0;
    registrationRetryDelay = REGISTRATION_RETRY_DELAY_DEFAULT;
    uploadRetryDelay = REGISTRATION_RETRY_DELAY_DEFAULT;
    await stopSync();
    await Promise.allSettled([...inFlight]);
    await syncer.whenIdle();
  }

  // Locking ends every piece of work: nothing is retried, fetched or uploaded with the vault closed.
  let wasLoggedIn = get(isLoggedIn);
  const unsubscribeLogin = isLoggedIn.subscribe((loggedIn) => {
    if (wasLoggedIn && !loggedIn) {
      void stop();
    }
    wasLoggedIn = loggedIn;
  });
  const unsubscribeLock = deps.onLocked?.(() => void stop());
  const unsubscribeUploads = tokens.onUploadEnded?.(uploadEnded);
  const unsubscribe = () => {
    unsubscribeLogin();
    unsubscribeLock?.();
    unsubscribeUploads?.();
  };

  return {
    startSync,
    stopSync,
    stop,
    registerWithServer,
    increaseRegistrationDelay,
    scheduleSync,
    setScheduledSyncTimer,
    doSyncDown,
    startFetchSourceEventRequest,
    stopFetchSourceEventRequest,
    destroy() {
      unsubscribe();
      void stop();
    },
  };
}
