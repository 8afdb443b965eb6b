import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Platform } from '../config/appConfig';
import type { UpdateProgressEvent } from '../host/hostCommands';
import { createStubUpdater, release } from './testing/stubUpdater';
import { createUpdateStateStore, percentOf } from './updateState';

const MINUTE = 60_000;

function setup(platform: Platform = 'desktop') {
  const bridge = createStubUpdater();
  const store = createUpdateStateStore({ appConfig: { platform }, appInfo: { version: '2.1.1' }, bridge });
  return { bridge, store };
}

const flush = async () => {
  for (let i = 0; i < 5; i += 1) {
    await Promise.resolve();
  }
};

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('update checks', () => {
  it('checks at start and every 30 minutes', async () => {
    const { bridge, store } = setup();
    bridge.answers = [release('2.1.2'), null, release('2.2.0', 2)];
    expect(await store.checkForUpdate()).toBe(true);
    store.scheduleUpdateCheck();
    expect(get(store).update).toMatchObject({ available: true, version: '2.1.2', rid: 1 });

    await vi.advanceTimersByTimeAsync(30 * MINUTE - 1);
    expect(bridge.calls).toEqual(['check']);
    await vi.advanceTimersByTimeAsync(1);
    expect(bridge.calls).toEqual(['check', 'check']);
    expect(get(store).update).toBeNull();
    await vi.advanceTimersByTimeAsync(30 * MINUTE);
    expect(get(store).update).toMatchObject({ available: true, version: '2.2.0', rid: 2 });
    expect(vi.getTimerCount()).toBe(1);
    store.destroy();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('restarts the period after a manual check', async () => {
    const { bridge, store } = setup();
    await store.checkForUpdate();
    store.scheduleUpdateCheck();
    await vi.advanceTimersByTimeAsync(10 * MINUTE);
    await store.checkForUpdate();
    await vi.advanceTimersByTimeAsync(20 * MINUTE);
    expect(bridge.calls).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(10 * MINUTE);
    expect(bridge.calls).toHaveLength(3);
    expect(vi.getTimerCount()).toBe(1);
  });

  it('keeps the offered update when a check fails', async () => {
    const { bridge, store } = setup();
    bridge.answers = [release('2.1.2'), 'Could not fetch a valid release JSON from the remote'];
    await store.checkForUpdate();
    expect(await store.checkForUpdate()).toBe(false);
    expect(get(store).update).toMatchObject({ available: true, version: '2.1.2' });
    expect(console.error).toHaveBeenCalledWith(
      'Update check failed',
      'Could not fetch a valid release JSON from the remote',
    );
  });

  it('lets a check asked for while one runs share its answer, so the handle kept stays valid', async () => {
    const { bridge, store } = setup();
    bridge.holdNextCheck();
    const periodic = store.checkForUpdate();
    // Asked separately, the press's own check could answer first and the periodic one replace its handle.
    bridge.answers = [release('2.1.2', 2)];
    const pressed = store.checkForUpdate();
    bridge.answerHeldCheck(release('2.1.2', 1));
    expect(await Promise.all([periodic, pressed])).toEqual([true, true]);
    expect(get(store).update).toMatchObject({ rid: 1 });

    // Once it has answered, the next check asks the host again.
    expect(await store.checkForUpdate()).toBe(true);
    expect(get(store).update).toMatchObject({ rid: 2 });
    expect(await store.downloadAndInstallUpdate()).toBe(true);
    expect(bridge.calls).toEqual(['check', 'check', 'downloadAndInstall:2', 'restart']);
  });

  it('shares a failed check too, and keeps the offered update', async () => {
    const { bridge, store } = setup();
    bridge.answers = [release('2.1.2')];
    await store.checkForUpdate();
    bridge.answers = ['unreachable'];
    const results = await Promise.all([store.checkForUpdate(), store.checkForUpdate()]);
    expect(results).toEqual([false, false]);
    expect(bridge.calls).toEqual(['check', 'check']);
    expect(get(store).update).toMatchObject({ available: true, rid: 1 });
  });

  it('arms nothing after destroy, not even for a check that answers later', async () => {
    const { bridge, store } = setup();
    bridge.holdNextCheck();
    // What AppShell does at mount, then the page goes away before the host answers.
    const first = store.checkForUpdate().then(() => store.scheduleUpdateCheck());
    store.destroy();
    bridge.answerHeldCheck(null);
    await first;
    expect(vi.getTimerCount()).toBe(0);

    // A periodic check under way when the page goes away does not arm the next one either.
    const { bridge: periodicBridge, store: periodic } = setup();
    periodic.scheduleUpdateCheck();
    periodicBridge.holdNextCheck();
    await vi.advanceTimersByTimeAsync(30 * MINUTE);
    expect(periodicBridge.calls).toEqual(['check']);
    periodic.destroy();
    periodicBridge.answerHeldCheck(null);
    await flush();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('on the web never asks the host and offers nothing', async () => {
    const { bridge, store } = setup('web');
    expect(await store.checkForUpdate()).toBe(true);
    expect(get(store)).toEqual({
      update: { available: false, version: null, date: null },
      operation: '',
      error: '',
      downloadProgress: 0,
    });
    expect(store.scheduleUpdateCheck()).toBe(true);
    expect(await store.downloadAndInstallUpdate()).toBe(false);
    expect(bridge.calls).toEqual([]);
  });

  it.each<Platform>(['ios', 'android', 'unknown'])('on %s does nothing at all', async (platform) => {
    const { bridge, store } = setup(platform);
    expect(await store.checkForUpdate()).toBe(false);
    expect(store.scheduleUpdateCheck()).toBe(false);
    expect(await store.downloadAndInstallUpdate()).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
    expect(bridge.calls).toEqual([]);
  });
});

describe('download progress', () => {
  const started = (contentLength: number | null): UpdateProgressEvent => ({
    event: 'Started',
    data: { contentLength },
  });
  const chunk = (chunkLength: number): UpdateProgressEvent => ({ event: 'Progress', data: { chunkLength } });

  it.each([
    [1000, [250], 25],
    [1000, [250, 250], 50],
    [1000, [600, 600], 100],
    [null, [250, 250], 0],
    [0, [250], 0],
  ])('a total of %s and chunks %j give %s per cent', (total, chunks, percent) => {
    const { store } = setup();
    store.progressListener(started(total));
    expect(get(store).operation).toBe('updates.downloadStarted');
    for (const length of chunks) {
      store.progressListener(chunk(length));
    }
    expect(get(store)).toMatchObject({ operation: 'updates.downloadInProgress', downloadProgress: percent });
  });

  it('ends at 100 per cent even without a known total', () => {
    const { store } = setup();
    store.progressListener(started(null));
    store.progressListener(chunk(10));
    store.progressListener({ event: 'Finished' });
    expect(get(store)).toMatchObject({ operation: 'updates.downloadComplete', downloadProgress: 100 });
    store.progressListener({ event: 'Other' } as unknown as UpdateProgressEvent);
    expect(get(store).operation).toBe('updates.starting');
  });

  it('never leaves 0 to 100', () => {
    expect(percentOf(5, 0)).toBe(0);
    expect(percentOf(5, Number.NaN)).toBe(0);
    expect(percentOf(-5, 10)).toBe(0);
    expect(percentOf(20, 10)).toBe(100);
    expect(percentOf(1, 3)).toBeCloseTo(33.33, 2);
  });
});

describe('installation', () => {
  const events: UpdateProgressEvent[] = [
    { event: 'Started', data: { contentLength: 400 } },
    { event: 'Progress', data: { chunkLength: 100 } },
    { event: 'Progress', data: { chunkLength: 300 } },
    { event: 'Finished' },
  ];

  it('downloads, installs, then restarts', async () => {
    const { bridge, store } = setup();
    bridge.answers = [release('2.1.2', 7)];
    await store.checkForUpdate();
    const seen: string[] = [];
    store.subscribe((value) => seen.push(`${value.operation}:${value.downloadProgress}`));
    bridge.install.events = events;
    expect(await store.downloadAndInstallUpdate()).toBe(true);
    expect(bridge.calls).toEqual(['check', 'downloadAndInstall:7', 'restart']);
    expect(seen).toEqual([
      ':0',
      'updates.downloadStarted:0',
      'updates.downloadInProgress:25',
      'updates.downloadInProgress:100',
      'updates.downloadComplete:100',
      'updates.installedRestart:100',
    ]);
    expect(get(store.installing)).toBe(true);
  });

  it('shows the failure and keeps the release on offer', async () => {
    const { bridge, store } = setup();
    bridge.answers = [release('2.1.2')];
    await store.checkForUpdate();
    bridge.install.events = events.slice(0, 2);
    bridge.install.outcome = 'The signature verification failed';
    expect(await store.downloadAndInstallUpdate()).toBe(false);
    expect(get(store)).toMatchObject({
      update: { available: true, version: '2.1.2' },
      operation: 'error',
      error: 'The signature verification failed',
      downloadProgress: 100,
    });
    expect(bridge.calls).not.toContain('restart');
    expect(get(store.installing)).toBe(false);
    // Tried again: the next download starts from nothing.
    bridge.install = {
      events: [{ event: 'Started', data: { contentLength: 1000 } }],
      outcome: 'again',
      hold: false,
    };
    await store.downloadAndInstallUpdate();
    expect(bridge.calls.filter((call) => call.startsWith('downloadAndInstall'))).toHaveLength(2);
  });

  it('does nothing without an available update', async () => {
    const { bridge, store } = setup();
    bridge.answers = [null];
    await store.checkForUpdate();
    expect(await store.downloadAndInstallUpdate()).toBe(false);
    expect(bridge.calls).toEqual(['check']);
  });

  it('is not reset by a check while it runs, and runs once at a time', async () => {
    const { bridge, store } = setup();
    bridge.answers = [release('2.1.2')];
    await store.checkForUpdate();
    store.scheduleUpdateCheck();
    bridge.install = { events: events.slice(0, 2), outcome: null, hold: true };
    const installing = store.downloadAndInstallUpdate();
    await flush();
    expect(get(store).downloadProgress).toBe(25);
    // Neither the periodic check coming due nor a press asks the host meanwhile.
    await vi.advanceTimersByTimeAsync(30 * MINUTE);
    expect(await store.checkForUpdate()).toBe(false);
    expect(await store.downloadAndInstallUpdate()).toBe(false);
    expect(get(store)).toMatchObject({
      update: { available: true },
      operation: 'updates.downloadInProgress',
      downloadProgress: 25,
    });
    bridge.finishInstall();
    expect(await installing).toBe(true);
    expect(bridge.calls).toEqual(['check', 'downloadAndInstall:1', 'restart']);
  });

  it.each([
    { leaves: 'a newer release', found: release('2.1.3', 2), installs: ['downloadAndInstall:2', 'restart'] },
    { leaves: 'nothing', found: null, installs: [] },
  ])('waits for a check under way, then installs what it leaves offered: $leaves', async (row) => {
    const { bridge, store } = setup();
    bridge.answers = [release('2.1.2', 1)];
    await store.checkForUpdate();
    bridge.holdNextCheck();
    const periodic = store.checkForUpdate();
    // The host has finished that check (handle 1 is gone) before its answer reaches the page.
    bridge.answerHeldCheck(row.found);
    const done = await store.downloadAndInstallUpdate();
    await periodic;
    expect(done).toBe(row.installs.length > 0);
    expect(bridge.calls).toEqual(['check', 'check', ...row.installs]);
  });

  it('installs the offered update when the check under way fails', async () => {
    const { bridge, store } = setup();
    bridge.answers = [release('2.1.2', 1)];
    await store.checkForUpdate();
    bridge.holdNextCheck();
    void store.checkForUpdate();
    const installing = store.downloadAndInstallUpdate();
    bridge.failHeldCheck('unreachable');
    expect(await installing).toBe(true);
    expect(bridge.calls).toEqual(['check', 'check', 'downloadAndInstall:1', 'restart']);
  });
});
