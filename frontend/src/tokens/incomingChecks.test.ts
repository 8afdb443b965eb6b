// Downloads and imports as an attacker serves them: within the stored format, with no password. None may take a
// key away from the device.
import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { OP_CREATED, OP_DELETED, OP_UNDELETED } from '../config/appConfig';
import type { TokenRecord } from '../model/tokenRecord';
import type { SyncConfiguration } from '../sync/syncConfig';
import { computeSyncStatus } from '../sync/syncState';
import { newRecord, setup } from './testing/fakeStoreServices';
import type { VaultDocument } from './vaultDocument';

const NOW = Date.UTC(2026, 4, 1);
const TEN_YEARS = 10 * 365 * 24 * 3600 * 1000;
const KEYS = [
  'JBSWY3DPEHPK3PXA',
  'JBSWY3DPEHPK3PXB',
  'JBSWY3DPEHPK3PXC',
  'JBSWY3DPEHPK3PXD',
  'JBSWY3DPEHPK3PXE',
];

/** The state this device would upload: each record sealed (the fake's envelope is the secret part's JSON). */
function sharedState(records: TokenRecord[]): VaultDocument {
  return {
    format: 4,
    modified_at: NOW,
    pwdChangeSig: '',
    prevPwdChangeSig: '',
    __decrypted: {},
    __encrypted: '{}',
    config: records.map(({ __decrypted, ...record }) => ({
      ...record,
      __encrypted: JSON.stringify(__decrypted),
    })),
  };
}

async function deviceWithFiveTokens() {
  const device = setup({ enabled: true, clientId: 'c1' });
  await device.store.loadFromStorage();
  const records = KEYS.map((key, index) => ({
    ...newRecord(`Token ${index}`, key),
    lastOp: OP_CREATED,
    cts: NOW - 1000,
    mts: NOW - 1000,
  }));
  device.store.setTokensConfig(records);
  await device.store.saveToStorage(false);
  device.syncConfig.update((config) => ({ ...config, isLocalStateDirty: false }));
  const serve = (state: unknown, sid = 's2') => {
    device.syncer.downAnswer = { status: 200, content: { state, sid, received_at_ts: 1 }, jwt: 't' };
    return device.store.syncDown();
  };
  const keys = () => device.store.getTokensConfig().map((record) => record.__decrypted?.key);
  const live = () => device.store.getTokens().map((token) => token.__decrypted?.name);
  return { ...device, records, serve, keys, live };
}

beforeEach(() => {
  vi.useFakeTimers({ now: NOW, toFake: ['Date'] });
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('a download served by a hostile server', () => {
  it('refuses genuine records turned into deletions ten years ahead: every token stays, to go up again', async () => {
    const device = await deviceWithFiveTokens();
    const state = sharedState(
      device.records.map((r) => ({ ...r, lastOp: OP_DELETED, mts: NOW + TEN_YEARS })),
    );
    expect(await device.serve(state)).not.toBe(false);
    expect(device.live()).toHaveLength(5);
    expect(device.store.getTokensConfig().every((r) => r.lastOp === OP_CREATED && r.mts === NOW - 1000)).toBe(
      true,
    );
    expect(get(device.syncConfig).isLocalStateDirty).toBe(true);
    await device.store.syncUp();
    expect(device.uploads.at(-1)!.config.map((r) => [r.lastOp, r.mts])).toEqual(
      KEYS.map(() => [OP_CREATED, NOW - 1000]),
    );
  });

  it('takes times within a day of the clock as corrected by the measured skew', async () => {
    const device = setup({ enabled: true, clientId: 'c1' }, undefined, { clockSkew: () => 3 * 86400000 });
    await device.store.loadFromStorage();
    const ahead = {
      ...newRecord('Ahead'),
      lastOp: OP_CREATED,
      cts: NOW + 2 * 86400000,
      mts: NOW + 2 * 86400000,
    };
    device.syncer.downAnswer = { status: 200, content: { state: sharedState([ahead]), sid: 's2' }, jwt: 't' };
    await device.store.syncDown();
    expect(device.store.getTokens().map((t) => t.__decrypted?.name)).toEqual(['Ahead']);
  });

  it('refuses whole a state whose records carry one envelope, and the status says why', async () => {
    const device = await deviceWithFiveTokens();
    const state = sharedState(device.records.map((r) => ({ ...r, mts: NOW })));
    state.config = state.config.map((r) => ({ ...r, __encrypted: state.config[0].__encrypted }));
    const stored = JSON.stringify(device.values.get('secrets'));
    expect(await device.serve(state)).toBe(false);
    expect(device.keys()).toEqual(KEYS);
    expect(JSON.stringify(device.values.get('secrets'))).toBe(stored);
    expect(get(device.syncConfig)).toMatchObject({
      isErrorState: true,
      lastError: 'sync.refusedReusedEnvelope',
      lastSharedStateSid: '',
    });
  });

  it('keeps every key when each record holds record 0’s key under an envelope of its own', async () => {
    const device = await deviceWithFiveTokens();
    const first = device.records[0].__decrypted!;
    const state = sharedState(
      device.records.map((r, index) => ({
        ...r,
        mts: NOW,
        __decrypted: { ...first, name: `Forged ${index}` },
      })),
    );
    await device.serve(state);
    expect(device.keys()).toEqual(KEYS);
    expect(get(device.syncConfig).isLocalStateDirty).toBe(true);
    await device.store.syncUp();
    expect(device.uploads.at(-1)!.config.map((r) => r.__decrypted?.key)).toEqual(KEYS);
  });

  it('drops a record sent in clear without an envelope: neither kept, stored nor uploaded', async () => {
    const device = await deviceWithFiveTokens();
    const state = sharedState(device.records);
    const injected = { ...newRecord('Injected', 'AAAAAAAA'), lastOp: OP_CREATED, mts: NOW };
    state.config.push(injected);
    await device.serve(state);
    const ids = device.store.getTokensConfig().map((r) => r.id);
    expect(ids).not.toContain(injected.id);
    expect(device.store.getTokens().some((t) => t.damaged)).toBe(false);
    expect(JSON.stringify(device.values.get('secrets'))).not.toContain(injected.id);
  });

  it.each([
    ['another account’s state', 'wrongPassword', 'sync.refusedUnreadable'],
    ['a state that is not an object', 42, 'sync.refusedInvalid'],
    ['a config that is not a list', { format: 4, config: { a: 1 } }, 'sync.refusedInvalid'],
  ])(
    'refuses %s with the error state and its reason; the next download taken in clears it',
    async (_c, served, reason) => {
      const device = await deviceWithFiveTokens();
      if (served === 'wrongPassword') {
        device.control.wrongPassword = true;
      }
      expect(await device.serve(served === 'wrongPassword' ? sharedState(device.records) : served)).toBe(
        false,
      );
      expect(device.keys()).toEqual(KEYS);
      expect(get(device.syncConfig)).toMatchObject({ isErrorState: true, lastError: reason });
      const status = computeSyncStatus({
        ...get(device.syncConfig),
        isRegistered: true,
      } as SyncConfiguration);
      expect(status.text).toBe('sync.error');
      device.control.wrongPassword = false;
      await device.serve(sharedState(device.records), 's3');
      expect(get(device.syncConfig)).toMatchObject({ isErrorState: false, lastError: '' });
    },
  );

  it.each([
    ['an upload that goes through', 'upload'],
    ['a later upload failure', 'uploadFailure'],
  ])('keeps a refused download reported after %s, until a download is taken in', async (_c, next) => {
    const device = await deviceWithFiveTokens();
    device.control.wrongPassword = true;
    await device.serve(sharedState(device.records));
    device.control.wrongPassword = false;
    device.syncer.upResponse = { status: next === 'upload' ? 204 : 500 };
    expect((await device.store.deleteTokenConfig(device.records[0].id)).ok).toBe(true);
    expect(device.uploads).toHaveLength(1);
    expect(get(device.syncConfig)).toMatchObject({ isErrorState: true, lastError: 'sync.refusedUnreadable' });
    device.syncer.downAnswer = { status: 204, content: '', jwt: 't' };
    await device.store.syncDown();
    expect(get(device.syncConfig)).toMatchObject({ isErrorState: false, lastError: '' });
  });

  it('keeps a token deleted elsewhere in the trash with its key, to be restored there', async () => {
    const device = await deviceWithFiveTokens();
    const [first, ...others] = device.records;
    await device.serve(sharedState([{ ...first, lastOp: OP_DELETED, mts: NOW }, ...others]));
    expect(device.store.getTokens(undefined, true).map((t) => t.__decrypted?.key)).toEqual([KEYS[0]]);
    expect((await device.store.undeleteTokenConfig(first.id)).ok).toBe(true);
    expect(device.live()).toHaveLength(5);
    expect(device.store.getTokensConfig()[0]).toMatchObject({
      lastOp: OP_UNDELETED,
      __decrypted: { key: KEYS[0] },
    });
  });
});
