import { get, writable } from 'svelte/store';
import { describe, expect, it } from 'vitest';
import {
  generateClientName,
  overlaySyncConfig,
  syncConfigDefaults,
  type SyncConfiguration,
} from './syncConfig';
import {
  computeSyncStatus,
  createSyncStatusStore,
  SYNC_ACTIVE,
  SYNC_DISABLED,
  SYNC_ERROR,
  SYNC_NOT_REGISTERED,
} from './syncState';
import { createTimeSkewStoreInstance } from './timeSkew';

const T = 1_800_000_000_000;

describe('sync configuration', () => {
  it('has the documented defaults and one device name per page', () => {
    const first = syncConfigDefaults();
    expect(first).toMatchObject({
      enabled: false,
      clientId: '',
      isRegistered: false,
      serverToUse: 'prod',
      sseModeHttpRequestInterval: 600000,
      __decrypted: { apiKey: '', accountId: 'default', userId: 'default', groupId: 'default' },
    });
    expect(syncConfigDefaults().clientName).toBe(first.clientName);
  });

  it('lays a stored record over the defaults, secret part included', () => {
    const config = overlaySyncConfig({ enabled: true, extra: 1, __decrypted: { apiKey: 'k' } } as never);
    expect(config.enabled).toBe(true);
    expect(config.extra).toBe(1);
    expect(config.__decrypted).toEqual({
      apiKey: 'k',
      accountId: 'default',
      userId: 'default',
      groupId: 'default',
    });
    expect(config.sseModeHttpRequestInterval).toBe(600000);
  });

  it.each([
    ['Mozilla/5.0 (Macintosh; iPad; CPU OS)', /^ipad-[a-z]{8,12}$/],
    ['Mozilla/5.0 (Windows NT 10.0)', /^windows-pc-[a-z]{8,12}$/],
    ['Mozilla/5.0 (X11; Linux x86_64)', /^[a-z]{8,12}$/],
    ['Mozilla/5.0 (Linux; Android 14)', /^android-[a-z]{8,12}$/],
  ])('names the device from %s', (agent, pattern) => {
    const name = generateClientName(agent);
    expect(name).toMatch(pattern);
    const letters = name.split('-').pop() ?? '';
    [...letters].forEach((letter, index) => expect('aeiou'.includes(letter)).toBe(index % 2 === 1));
  });
});

describe('sync status', () => {
  const base = syncConfigDefaults();
  it.each([
    [{}, SYNC_DISABLED, 'sync.disabled'],
    [{ enabled: true }, SYNC_NOT_REGISTERED, 'sync.notRegistered'],
    [{ enabled: true, isRegistered: true }, SYNC_ACTIVE, 'sync.enabled'],
    [{ enabled: true, isRegistered: true, isErrorState: true }, SYNC_ERROR, 'sync.error'],
    [{ isErrorState: true }, SYNC_ERROR, 'sync.error'],
  ])('%o gives state %i', (fields, state, text) => {
    expect(computeSyncStatus({ ...base, ...fields } as SyncConfiguration)).toMatchObject({ state, text });
  });

  it('reports an error without a configuration and follows the store', () => {
    expect(computeSyncStatus(null).state).toBe(SYNC_ERROR);
    const config = writable(syncConfigDefaults());
    const status = createSyncStatusStore(config);
    const seen: number[] = [];
    const stop = status.subscribe((value) => seen.push(value.state));
    config.update((value) => ({ ...value, enabled: true }));
    stop();
    expect(seen).toEqual([SYNC_DISABLED, SYNC_NOT_REGISTERED]);
  });
});

describe('time skew', () => {
  // Equal transit of 20 ms each way; the server clock is `skew` ahead.
  const sample = (skew: number) => ({ t0: T, t1: T + 20 + skew, t2: T + 30 + skew, t3: T + 50 });

  it('keeps the smaller skews: 100, 300, 200 give 150', () => {
    const store = createTimeSkewStoreInstance();
    [100, 300, 200].forEach((skew) => store.add(sample(skew)));
    expect(get(store)).toEqual({ roundTrip: 40, skew: 150, count: 2 });
  });

  it.each([
    [1, 0],
    [2, 1],
    [6, 3],
    [51, 37],
  ])('%i samples keep %i', (n, kept) => {
    const store = createTimeSkewStoreInstance();
    for (let i = 0; i < n; i += 1) {
      store.add(sample(i));
    }
    expect(get(store).count).toBe(kept);
  });

  it.each([
    ['a missing t1', { t0: T, t2: T, t3: T }],
    ['a non-numeric time', { t0: T, t1: 'abc', t2: T, t3: T }],
    ['a time before 2025', { t0: T, t1: 1_735_603_920_000, t2: T, t3: T }],
  ])('drops a sample with %s', (_name, bad) => {
    const store = createTimeSkewStoreInstance();
    store.add(sample(100));
    store.add(sample(300));
    store.add(bad as never);
    expect(get(store)).toMatchObject({ skew: 100, count: 1 });
  });

  it('keeps the newest 51 samples: the oldest leave the window', () => {
    const store = createTimeSkewStoreInstance();
    for (let i = 0; i < 60; i += 1) {
      store.add(sample(i));
    }
    // Skews 9..59 remain: 51 samples, 37 kept, the smallest 37 (9..45) average 27.
    expect(get(store)).toMatchObject({ count: 37, skew: 27 });
    // A clock set right: after 51 new samples nothing of the old offset is left.
    for (let i = 0; i < 51; i += 1) {
      store.add(sample(5000));
    }
    expect(get(store).skew).toBe(5000);
  });

  it('accepts decimal texts', () => {
    const store = createTimeSkewStoreInstance();
    store.add({ t0: String(T), t1: String(T + 520), t2: String(T + 530), t3: String(T + 50) });
    store.add(sample(100));
    expect(get(store).skew).toBe(100);
  });
});
