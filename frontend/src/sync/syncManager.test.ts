import { get, writable } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createSyncManager, type SyncManagerDeps } from './syncManager';
import { syncConfigDefaults, type SyncConfiguration } from './syncConfig';

const KEY = 'jyx_acct42_user7_SignA1_0123456789abcdef0123456789abcdef';
const HUB = 'https://hub.test/.well-known/mercure';

interface OpenStream {
  url: string;
  headers: Record<string, string>;
  push(text: string): void;
  end(): void;
  closed: boolean;
}

function harness(
  options: {
    mode?: string;
    config?: Partial<SyncConfiguration>;
    onLocked?: SyncManagerDeps['onLocked'];
  } = {},
) {
  const syncConfig = writable<SyncConfiguration>({
    ...syncConfigDefaults(),
    enabled: true,
    clientId: 'mine',
    lastSharedStateSid: '000000000005',
    ...options.config,
    __decrypted: { apiKey: KEY, accountId: 'acct42', userId: 'user7', groupId: 'default' },
  });
  const isLoggedIn = writable(true);
  const calls: string[] = [];
  const registrations: (string | undefined)[] = [];
  let downloadAnswer: () => unknown = () => ({ status: 204, content: '', jwt: 'hub-token' });
  let busy = false;
  let idleWaiters: (() => void)[] = [];
  let uploadGate: Promise<void> | undefined;
  // While set, every upload reaches a server that answers 500.
  let uploadsFail = false;
  const uploadListeners = new Set<(outcome: 'sent' | 'failed' | 'skipped') => void>();
  const streams: OpenStream[] = [];
  let hubAnswer: () => Response | undefined = () => undefined;
  // The download a stream asks for as soon as it is open is logged as 'catch-up'.
  let streamJustOpened = false;

  const deps: SyncManagerDeps = {
    appConfig: {
      otpCycleDuration: 30,
      sync: {
        sseServer: { prod: HUB, local: HUB },
        topicSite: 'https://zemo.example',
        syncDownMinInterval: 10000,
        syncDownPerPeriod: 2,
      },
    },
    features: {
      get: <T>(key: string, fallback?: T) => (key === 'syncMode' ? (options.mode ?? 'sse') : fallback) as T,
    },
    busyState: { startSpinner: () => undefined, stopSpinner: () => undefined },
    isLoggedIn,
    syncConfig,
    tokens: {
      async syncDown() {
        calls.push(streamJustOpened ? 'catch-up' : 'down');
        streamJustOpened = false;
        if (busy) {
          return false;
        }
        return downloadAnswer();
      },
      async syncUp() {
        calls.push('up');
        busy = true;
        await uploadGate;
        busy = false;
        syncConfig.update((value) =>
          uploadsFail
            ? { ...value, isErrorState: true }
            : { ...value, isLocalStateDirty: false, isErrorState: false },
        );
        const waiters = idleWaiters;
        idleWaiters = [];
        waiters.forEach((resolve) => resolve());
        uploadListeners.forEach((listener) => listener(uploadsFail ? 'failed' : 'sent'));
      },
      onUploadEnded(listener) {
        uploadListeners.add(listener);
        return () => uploadListeners.delete(listener);
      },
    },
    syncer: {
      async registerWithServer() {
        calls.push('register');
        return registrations.length > 0 ? registrations.shift() : 'mine';
      },
      isBusy: () => busy,
      whenIdle: () => (busy ? new Promise<void>((resolve) => idleWaiters.push(resolve)) : Promise.resolve()),
    },
    random: () => 0,
    onLocked: options.onLocked,
    fetch: (async (url: string, init: RequestInit) => {
      const sent = new Headers(init.headers);
      const headers = { authorization: sent.get('authorization') ?? '', accept: sent.get('accept') ?? '' };
      calls.push(`hub ${headers.authorization}`);
      const special = hubAnswer();
      if (special) {
        return special;
      }
      let controller!: ReadableStreamDefaultController<Uint8Array>;
      const stream: OpenStream = {
        url,
        headers,
        closed: false,
        push: (text) => controller.enqueue(new TextEncoder().encode(text)),
        end: () => controller.close(),
      };
      const body = new ReadableStream<Uint8Array>({
        start: (c) => void (controller = c),
        cancel: () => void (stream.closed = true),
      });
      init.signal?.addEventListener('abort', () => (stream.closed = true));
      streams.push(stream);
      streamJustOpened = true;
      return new Response(body, { status: 200, headers: { 'content-type': 'text/event-stream' } });
    }) as typeof fetch,
  };
  const manager = createSyncManager(deps);
  return {
    manager,
    syncConfig,
    isLoggedIn,
    calls,
    streams,
    registrations,
    setDownload: (answer: () => unknown) => (downloadAnswer = answer),
    failUploads: (failing: boolean) => (uploadsFail = failing),
    /** An upload the token store made after a local change, outside the scheduler. */
    async editLocally() {
      syncConfig.update((value) => ({ ...value, isLocalStateDirty: true }));
      await deps.tokens.syncUp();
    },
    setHub: (answer: () => Response | undefined) => (hubAnswer = answer),
    holdUploads() {
      let release!: () => void;
      uploadGate = new Promise((resolve) => (release = resolve));
      return () => {
        uploadGate = undefined;
        release();
      };
    },
    openStream: () => streams.filter((stream) => !stream.closed),
  };
}

const count = (calls: string[], name: string) => calls.filter((call) => call === name).length;
const newState = (clientId: string, sid: string) =>
  `event: newState\ndata: ${JSON.stringify({ clientId, sid })}\n\n`;

let errors: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  vi.useFakeTimers();
  errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  errors.mockRestore();
});

describe('registration', () => {
  it('backs off 10, 20, 40, then 80 s; a success resets it; the old client id stays meanwhile', async () => {
    const h = harness();
    h.registrations.push(...Array<undefined>(6).fill(undefined));
    const times: number[] = [];
    const start = Date.now();
    const spy = h.manager.registerWithServer(async () => undefined);
    await spy;
    times.push(0);
    for (const wait of [10, 20, 40, 80, 80]) {
      await vi.advanceTimersByTimeAsync(wait * 1000 - 1);
      expect(count(h.calls, 'register')).toBe(times.length);
      await vi.advanceTimersByTimeAsync(1);
      times.push((Date.now() - start) / 1000);
    }
    expect(times).toEqual([0, 10, 30, 70, 150, 230]);
    expect(get(h.syncConfig)).toMatchObject({ isRegistered: false, clientId: 'mine' });
    // The sixth failure armed 80 s; this attempt succeeds and the next failure waits 10 s again.
    h.registrations.push('issued1', undefined);
    await vi.advanceTimersByTimeAsync(80000);
    expect(get(h.syncConfig)).toMatchObject({ isRegistered: true, clientId: 'issued1' });
    await h.manager.registerWithServer(async () => undefined);
    await vi.advanceTimersByTimeAsync(9999);
    const before = count(h.calls, 'register');
    await vi.advanceTimersByTimeAsync(1);
    expect(count(h.calls, 'register')).toBe(before + 1);
  });

  it('locking ends the chain, and stopSync cancels the pending attempt', async () => {
    const h = harness();
    h.registrations.push(...Array<undefined>(10).fill(undefined));
    await h.manager.registerWithServer(async () => undefined);
    await h.manager.stopSync();
    await vi.advanceTimersByTimeAsync(300000);
    expect(count(h.calls, 'register')).toBe(1);
    await h.manager.registerWithServer(async () => undefined);
    h.isLoggedIn.set(false);
    await vi.advanceTimersByTimeAsync(300000);
    expect(count(h.calls, 'register')).toBe(2);
  });
});

describe('upload retries', () => {
  it('a failed upload is tried again after 10, 20, 40, then every 80 s while the state is unsent', async () => {
    const h = harness();
    await h.manager.startSync();
    h.failUploads(true);
    await h.editLocally();
    let attempts = 1;
    for (const wait of [10, 20, 40, 80, 80]) {
      await vi.advanceTimersByTimeAsync(wait * 1000 - 1);
      expect(count(h.calls, 'up'), `before the ${wait} s wait ends`).toBe(attempts);
      await vi.advanceTimersByTimeAsync(1);
      attempts += 1;
      expect(count(h.calls, 'up'), `once the ${wait} s wait ends`).toBe(attempts);
    }
    expect(get(h.syncConfig)).toMatchObject({ isLocalStateDirty: true, isErrorState: true });
    // The server is back: the next attempt stores the change, the error state ends and the chain with it.
    h.failUploads(false);
    await vi.advanceTimersByTimeAsync(80000);
    expect(get(h.syncConfig)).toMatchObject({ isLocalStateDirty: false, isErrorState: false });
    const sent = count(h.calls, 'up');
    await vi.advanceTimersByTimeAsync(300000);
    expect(count(h.calls, 'up')).toBe(sent);
    // A success resets the back-off: the next failure waits 10 s again.
    h.failUploads(true);
    await h.editLocally();
    await vi.advanceTimersByTimeAsync(9999);
    expect(count(h.calls, 'up')).toBe(sent + 1);
    await vi.advanceTimersByTimeAsync(1);
    expect(count(h.calls, 'up')).toBe(sent + 2);
  });

  it('nothing is retried once the state went up another way, after a lock, or with sync off', async () => {
    for (const end of ['sentByDownload', 'locked', 'switchedOff'] as const) {
      const h = harness();
      await h.manager.startSync();
      h.failUploads(true);
      await h.editLocally();
      const before = count(h.calls, 'up');
      if (end === 'sentByDownload') {
        h.syncConfig.update((value) => ({ ...value, isLocalStateDirty: false }));
      } else if (end === 'locked') {
        h.isLoggedIn.set(false);
      } else {
        h.syncConfig.update((value) => ({ ...value, enabled: false }));
      }
      await vi.advanceTimersByTimeAsync(300000);
      expect(count(h.calls, 'up'), end).toBe(before);
      h.manager.destroy();
    }
  });
});

describe('live updates', () => {
  it('start: one download, one upload when dirty, then the stream with its token on the topic', async () => {
    const h = harness({ config: { isLocalStateDirty: true } });
    await h.manager.startSync();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.calls).toEqual(['register', 'down', 'up', 'hub Bearer hub-token', 'catch-up']);
    const [stream] = h.openStream();
    expect(stream.url).toBe(`${HUB}?topic=https%3A%2F%2Fzemo.example%2Facct42%2Fuser7%2Fdefault`);
    expect(stream.headers.accept).toBe('text/event-stream');
    // No further download until an announcement, the stream's end or the 600 s timer.
    await vi.advanceTimersByTimeAsync(599000);
    expect(count(h.calls, 'down')).toBe(1);
    await vi.advanceTimersByTimeAsync(1000);
    expect(count(h.calls, 'down')).toBe(2);
  });

  it.each([
    // Uploading first would replace what the other devices sent meanwhile: they take an upload as it stands.
    ['unsent changes are merged with the shared state before they go up', {}, ['down', 'up']],
    // The shared state is under the old password: it cannot be read until the change is up.
    ['a password change goes up before the first download', { hasPasswordChange: true }, ['up', 'down']],
  ])('start: %s', async (_name, fields, order) => {
    const h = harness({ config: { isLocalStateDirty: true, lastSharedStateSid: '', ...fields } });
    let uploadedBeforeDownload: boolean | undefined;
    h.setDownload(() => {
      // The first download only: the catch-up once the stream is open comes after the upload anyway.
      uploadedBeforeDownload ??= h.calls.includes('up');
      return { status: 200, content: {}, jwt: 't' };
    });
    await h.manager.startSync();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.calls.filter((call) => call === 'up' || call === 'down')).toEqual(order);
    expect(uploadedBeforeDownload).toBe(order[0] === 'up');
  });

  it.each([
    ['our own client id', 'mine', '000000000009', 0],
    ['an empty sid', 'other', '', 0],
    ['an older sid', 'other', '000000000004', 0],
    ['the same sid', 'other', '000000000005', 0],
    ['a sid unsafe in a URL', 'other', '000000000009&x=1', 0],
    ['a newer sid of another device', 'other', '000000000006', 1],
  ])('a newState with %s', async (_name, clientId, sid, downloads) => {
    const h = harness();
    await h.manager.startSync();
    await vi.advanceTimersByTimeAsync(0);
    h.openStream()[0].push(newState(clientId, sid));
    await vi.advanceTimersByTimeAsync(0);
    expect(count(h.calls, 'down')).toBe(1 + downloads);
  });

  it('a device that has never downloaded takes any announced state', async () => {
    const h = harness({ config: { lastSharedStateSid: '' } });
    await h.manager.startSync();
    await vi.advanceTimersByTimeAsync(0);
    h.openStream()[0].push(newState('other', '000000000001'));
    await vi.advanceTimersByTimeAsync(0);
    expect(count(h.calls, 'down')).toBe(2);
    expect(h.openStream()).toHaveLength(1);
  });

  it('an announcement during an upload is downloaded when the upload ends, without a failed cycle', async () => {
    const h = harness();
    await h.manager.startSync();
    await vi.advanceTimersByTimeAsync(0);
    h.syncConfig.update((value) => ({ ...value, isLocalStateDirty: true }));
    const release = h.holdUploads();
    const uploading = h.manager.scheduleSync();
    await vi.advanceTimersByTimeAsync(0);
    h.openStream()[0].push(newState('other', '000000000006'));
    h.openStream()[0]?.push(newState('other', '000000000007'));
    await vi.advanceTimersByTimeAsync(1000);
    expect(count(h.calls, 'down')).toBe(1);
    release();
    await uploading;
    await vi.advanceTimersByTimeAsync(0);
    expect(count(h.calls, 'down')).toBe(2);
    expect(h.openStream()).toHaveLength(1);
    expect(errors).not.toHaveBeenCalled();
  });

  it('a merge that leaves the state dirty is uploaded right after the download', async () => {
    const h = harness();
    let merges = 1;
    h.setDownload(() => {
      if (merges > 0) {
        merges -= 1;
        h.syncConfig.update((value) => ({ ...value, isLocalStateDirty: true }));
      }
      return { status: 200, content: {}, jwt: 't' };
    });
    await h.manager.startSync();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.calls).toEqual(['register', 'down', 'up', 'hub Bearer t', 'catch-up']);
  });

  it('once the stream is open, a state stored while it was closed is fetched, and a merge it makes goes up', async () => {
    const h = harness();
    let downloads = 0;
    h.setDownload(() => {
      downloads += 1;
      if (downloads === 2) {
        // Another device uploaded between the cycle's download and the stream's opening; its announcement
        // went nowhere.
        h.syncConfig.update((value) => ({ ...value, isLocalStateDirty: true }));
        return { status: 200, content: {}, jwt: 't' };
      }
      return { status: 204, content: '', jwt: 't' };
    });
    await h.manager.startSync();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.calls).toEqual(['register', 'down', 'hub Bearer t', 'catch-up', 'up']);
    // The stream stays open: no new cycle, no second catch-up.
    await vi.advanceTimersByTimeAsync(1000);
    expect(h.openStream()).toHaveLength(1);
    expect(h.calls).toHaveLength(5);
  });

  it('a hub answering 401 fails the cycle: a new download after 60 s brings a new token', async () => {
    const h = harness();
    let tokens = 0;
    h.setDownload(() => ({ status: 204, content: '', jwt: `t${(tokens += 1)}` }));
    h.setHub(() => (tokens === 1 ? new Response('no', { status: 401 }) : undefined));
    await h.manager.startSync();
    await vi.advanceTimersByTimeAsync(59999);
    expect(h.calls).toEqual(['register', 'down', 'hub Bearer t1']);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.calls).toEqual(['register', 'down', 'hub Bearer t1', 'down', 'hub Bearer t2', 'catch-up']);
  });

  it.each([429, 500])('a hub answering %i is reopened after 60 s with the same token', async (status) => {
    const h = harness();
    let answered = false;
    h.setHub(() => (answered ? undefined : ((answered = true), new Response('x', { status }))));
    await h.manager.startSync();
    await vi.advanceTimersByTimeAsync(60000);
    // Announcements made while it was closed are fetched once it is open.
    expect(h.calls).toEqual(['register', 'down', 'hub Bearer hub-token', 'hub Bearer hub-token', 'catch-up']);
    expect(h.openStream()).toHaveLength(1);
  });

  it('a download without a hub token is a failure in live mode', async () => {
    const h = harness();
    h.setDownload(() => ({ status: 204, content: '' }));
    await h.manager.startSync();
    await vi.advanceTimersByTimeAsync(60000);
    expect(count(h.calls, 'down')).toBe(2);
    expect(h.streams).toHaveLength(0);
  });

  it('an event over 64 KiB is refused and the stream reopened later', async () => {
    const h = harness();
    await h.manager.startSync();
    await vi.advanceTimersByTimeAsync(0);
    h.openStream()[0].push(`event: newState\ndata: ${'x'.repeat(70 * 1024)}`);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.openStream()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(60000);
    expect(h.openStream()).toHaveLength(1);
    expect(count(h.calls, 'down')).toBe(1);
  });
});

describe('download retries', () => {
  it('retries every 60 s six times, then keeps downloading at the scheduled pace', async () => {
    const h = harness();
    h.setDownload(() => false);
    await h.manager.startSync();
    await vi.advanceTimersByTimeAsync(6 * 60000);
    expect(count(h.calls, 'down')).toBe(7);
    await vi.advanceTimersByTimeAsync(599999);
    expect(count(h.calls, 'down')).toBe(7);
    await vi.advanceTimersByTimeAsync(1);
    expect(count(h.calls, 'down')).toBe(8);
    // The server is back: the next scheduled download opens the stream again.
    h.setDownload(() => ({ status: 204, content: '', jwt: 'back' }));
    await vi.advanceTimersByTimeAsync(600000);
    expect(h.openStream()).toHaveLength(1);
  });

  it('polling mode downloads every 10 to 15 s and opens no stream', async () => {
    const h = harness({ mode: 'poll' });
    await h.manager.startSync();
    await vi.advanceTimersByTimeAsync(30000);
    expect(count(h.calls, 'down')).toBe(4);
    expect(h.streams).toHaveLength(0);
  });
});

describe('stopping', () => {
  it('locking stops the stream, the timers and the retries: nothing runs after it', async () => {
    const h = harness({ mode: 'poll' });
    await h.manager.startSync();
    h.isLoggedIn.set(false);
    const before = h.calls.length;
    await vi.advanceTimersByTimeAsync(3600000);
    expect(h.calls.length).toBe(before);

    const live = harness();
    await live.manager.startSync();
    await vi.advanceTimersByTimeAsync(0);
    live.isLoggedIn.set(false);
    await vi.advanceTimersByTimeAsync(3600000);
    expect(live.openStream()).toHaveLength(0);
    expect(live.calls).toEqual(['register', 'down', 'hub Bearer hub-token', 'catch-up']);
  });

  it('the locked event stops everything too', async () => {
    const listeners: (() => void)[] = [];
    const h = harness({ onLocked: (listener) => (listeners.push(listener), () => undefined) });
    await h.manager.startSync();
    await vi.advanceTimersByTimeAsync(0);
    listeners.forEach((listener) => listener());
    await vi.advanceTimersByTimeAsync(3600000);
    expect(h.openStream()).toHaveLength(0);
    expect(h.calls).toEqual(['register', 'down', 'hub Bearer hub-token', 'catch-up']);
  });

  it('stop resolves only after the transfer in flight, and start begins again', async () => {
    const h = harness({ config: { isLocalStateDirty: true } });
    const release = h.holdUploads();
    void h.manager.startSync();
    await vi.advanceTimersByTimeAsync(0);
    let stopped = false;
    const stopping = h.manager.stop().then(() => (stopped = true));
    await vi.advanceTimersByTimeAsync(1000);
    expect(stopped).toBe(false);
    release();
    await stopping;
    await vi.advanceTimersByTimeAsync(3600000);
    expect(h.calls).toEqual(['register', 'down', 'up']);
    await h.manager.startSync();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.openStream()).toHaveLength(1);
  });

  it('hiding the page closes the stream; a scheduled download still runs', async () => {
    const h = harness();
    await h.manager.startSync();
    await vi.advanceTimersByTimeAsync(0);
    await h.manager.stopSync();
    expect(h.openStream()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(600000);
    expect(count(h.calls, 'down')).toBe(2);
  });

  it('switched off while the stream is open: nothing is rearmed', async () => {
    const h = harness();
    await h.manager.startSync();
    await vi.advanceTimersByTimeAsync(0);
    h.syncConfig.update((value) => ({ ...value, enabled: false }));
    h.openStream()[0].end();
    await vi.advanceTimersByTimeAsync(3600000);
    expect(h.calls).toEqual(['register', 'down', 'hub Bearer hub-token', 'catch-up']);
  });
});
