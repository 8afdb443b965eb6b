import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appConfig, OP_CREATED, OP_DELETED, OP_MODIFIED, OP_UNDELETED } from '../config/appConfig';
import { storageFailure } from '../storage/index';
import type { SyncDownAnswer, SyncUpResponse, TokensStorage } from './storeServices';
import type { TokenRecord } from '../model/tokenRecord';
import { importTokens } from './importTokens';
import { catalogue, KEY, newRecord, setup } from './testing/fakeStoreServices';
import { TokensStore } from './tokensStore';
import type { VaultDocument } from './vaultDocument';

/** Holds every write of the storage until `release`; `started` is called as each one begins. */
function holdWrites(storage: TokensStorage) {
  let release = () => undefined as void;
  const writing = new Promise<void>((resolve) => (release = resolve));
  const write = storage.setKey;
  const started = vi.fn();
  storage.setKey = async (...args) => {
    started();
    await writing;
    return write(...args);
  };
  return { started, release };
}

const storedVault = (values: Map<string, unknown>) => values.get('secrets') as VaultDocument;

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

describe('TokensStore changes', () => {
  it('sets operation codes and times, writes once per change and never stores a code', async () => {
    const { store, values, writes } = setup();
    expect(await store.loadFromStorage()).toEqual({ ok: true, stored: false });
    vi.useFakeTimers({ now: 1000, toFake: ['Date'] });
    const record = { ...newRecord('GitHub'), token: '999999', lastOp: 0 };
    await store.addTokenConfig(record);
    const [added] = store.getTokensConfig();
    expect(added).toMatchObject({ lastOp: OP_CREATED, cts: 1000, mts: 1000, token: '' });
    expect(added.__decrypted).toMatchObject({ icon: 'github', iconName: 'GitHub' });
    vi.setSystemTime(2000);
    await store.updateTokenConfig(added.id, { pinned: true, id: 'other', mts: 1, token: '1' });
    expect(store.getTokensConfig()[0]).toMatchObject({
      id: added.id,
      pinned: true,
      lastOp: OP_MODIFIED,
      mts: 2000,
      cts: 1000,
    });
    vi.setSystemTime(3000);
    await store.deleteTokenConfig(added.id);
    expect(store.getTokensConfig()[0]).toMatchObject({ lastOp: OP_DELETED, mts: 3000 });
    vi.setSystemTime(4000);
    await store.undeleteTokenConfig(added.id);
    await store.updateTokenConfig(added.id, { pinned: false });
    expect(store.getTokensConfig()[0]).toMatchObject({ lastOp: OP_UNDELETED, mts: 4000 });
    vi.useRealTimers();
    expect(writes.filter((key) => key === 'secrets')).toHaveLength(5);
    expect(storedVault(values).config.every((stored) => stored.token === '')).toBe(true);
    expect(store.getTokens()[0].token).toMatch(/^\d{6}$/);
    expect(get(store)).toMatchObject({ count: 1, deletedCount: 0 });
  });

  it('changes nothing for an unknown id', async () => {
    const { store, writes } = setup();
    await store.loadFromStorage();
    expect(await store.deleteTokenConfig('missing')).toMatchObject({ ok: false, reason: 'unknownId' });
    expect(writes).toHaveLength(0);
  });

  it('shows no code for a record without a key, and lists a record without an operation as live', async () => {
    const { store, values } = setup();
    values.set('secrets', {
      format: 4,
      config: [
        { ...newRecord('No key', ''), lastOp: OP_CREATED },
        { ...newRecord('Old record'), lastOp: 0 },
      ],
    });
    await store.loadFromStorage();
    const tokens = store.getTokens('name');
    expect(tokens.map((token) => token.__decrypted?.name)).toEqual(['No key', 'Old record']);
    expect(tokens[0].token).toBe('');
    expect(tokens[1].token).toMatch(/^\d{6}$/);
  });

  it('shows only catalogue ids as icons', async () => {
    const { store, values } = setup();
    const forged = newRecord('Forged');
    forged.__decrypted!.icon = '../../secrets';
    const known = newRecord('Known');
    known.__decrypted!.icon = 'github';
    values.set('secrets', { format: 4, config: [forged, known].map((r) => ({ ...r, lastOp: 1 })) });
    await store.loadFromStorage();
    await store.updateIcons([]);
    expect(store.getTokens('name').map((token) => token.__decrypted?.icon)).toEqual(['', 'github']);
  });
});

describe('TokensStore loading and saving', () => {
  it('refuses every save after a failed load, until a load succeeds', async () => {
    const { store, values, control, writes } = setup();
    values.set('secrets', { format: 4, config: [{ ...newRecord('Kept'), lastOp: 1 }] });
    control.unreadable = true;
    expect(await store.loadFromStorage()).toMatchObject({ ok: false, reason: 'unreadable' });
    expect(store.isSetTokensConfig()).toBe(false);
    expect(await store.addTokenConfig(newRecord('New'))).toMatchObject({ ok: false, reason: 'notLoaded' });
    expect(await store.saveToStorage()).toMatchObject({ ok: false, reason: 'notLoaded' });
    expect(await importTokens([newRecord('Imported')], store, appConfig)).toMatchObject({ ok: false });
    expect(writes).not.toContain('secrets');
    control.unreadable = false;
    expect(await store.loadFromStorage()).toEqual({ ok: true, stored: true });
    expect(await store.addTokenConfig(newRecord('New'))).toMatchObject({ ok: true });
    expect(storedVault(values).config).toHaveLength(2);
  });

  it('keeps the unsent mark and reports a failed save to the view that asked', async () => {
    const { store, control, syncConfig, syncer } = setup({ enabled: true, clientId: 'c1' });
    await store.loadFromStorage();
    control.failWrites = true;
    expect(await store.addTokenConfig(newRecord('New'))).toEqual({
      ok: false,
      reason: 'notWritten',
      detail: 'disk full',
    });
    expect(store.isSetTokensConfig()).toBe(false);
    expect(get(syncConfig).isLocalStateDirty).toBe(true);
    expect(syncer.syncUp).not.toHaveBeenCalled();
  });

  it('leaves a failed add out of the list, so that trying again stores one token', async () => {
    const { store, control, values } = setup();
    await store.loadFromStorage();
    control.failWrites = true;
    expect((await store.addTokenConfig(newRecord('Mail'))).ok).toBe(false);
    expect(store.getTokensConfig()).toHaveLength(0);
    control.failWrites = false;
    expect((await store.addTokenConfig(newRecord('Mail'))).ok).toBe(true);
    expect(storedVault(values).config.map((record) => record.__decrypted?.name)).toEqual(['Mail']);
  });

  it.each([
    [
      'rename',
      (store: TokensStore, id: string) =>
        store.updateTokenConfig(id, {
          __decrypted: { name: 'Renamed', key: KEY, group: 'default', icon: '', iconName: '' },
        }),
    ],
    ['pin', (store: TokensStore, id: string) => store.updateTokenConfig(id, { pinned: true })],
    ['delete', (store: TokensStore, id: string) => store.deleteTokenConfig(id)],
    ['restore', (store: TokensStore, id: string) => store.undeleteTokenConfig(id)],
  ])(
    'a %s whose write fails leaves memory as stored, for no later save to store it',
    async (name, change) => {
      const { store, control, values } = setup();
      const kept = { ...newRecord('Kept'), lastOp: name === 'restore' ? OP_DELETED : OP_CREATED, mts: 1 };
      values.set('secrets', { format: 4, config: [kept] });
      await store.loadFromStorage();
      const before = structuredClone(store.getTokensConfig());
      control.failWrites = true;
      expect((await change(store, kept.id as string)).ok).toBe(false);
      expect(store.getTokensConfig()).toEqual(before);
      expect(
        [...store.getTokens(), ...store.getTokens(undefined, true)].map((token) => token.lastOp),
      ).toEqual([kept.lastOp]);
      control.failWrites = false;
      expect((await store.addTokenConfig(newRecord('Later'))).ok).toBe(true);
      expect(storedVault(values).config[0]).toMatchObject({
        lastOp: kept.lastOp,
        mts: 1,
        pinned: false,
        __decrypted: { name: 'Kept' },
      });
    },
  );

  it('an import whose write fails leaves the list as it was, for no later save to store', async () => {
    const { store, control, values } = setup();
    await store.loadFromStorage();
    await store.addTokenConfig(newRecord('Kept'));
    control.failWrites = true;
    expect(await importTokens([newRecord('Imported')], store, appConfig)).toMatchObject({ ok: false });
    store.refresh();
    expect(store.getTokens().map((token) => token.__decrypted?.name)).toEqual(['Kept']);
    control.failWrites = false;
    await store.addTokenConfig(newRecord('Later'));
    expect(storedVault(values).config.map((record) => record.__decrypted?.name)).toEqual(['Kept', 'Later']);
  });

  it('an import whose write fails while a refresh shows it is taken off the list again', async () => {
    const { store, storage, control } = setup();
    await store.loadFromStorage();
    await store.addTokenConfig(newRecord('Kept'));
    const write = storage.setKey;
    storage.setKey = (key, value, ...rest) => {
      // The period's refresh comes while the vault is written.
      store.refresh();
      return write(key, value, ...rest);
    };
    control.failWrites = true;
    expect(await importTokens([newRecord('Imported')], store, appConfig)).toMatchObject({ ok: false });
    expect(store.getTokens().map((token) => token.__decrypted?.name)).toEqual(['Kept']);
  });

  it('an import cut short by a lock holds no record afterwards', async () => {
    // The vault locks while the import waits for the brand catalogue.
    let whileLoading: () => void = () => undefined;
    const { store, values, lock } = setup({}, () => {
      whileLoading();
      return Promise.resolve(catalogue);
    });
    whileLoading = () => lock.lock();
    values.set('secrets', { format: 4, config: [{ ...newRecord('Kept'), lastOp: 1 }] });
    await store.loadFromStorage();
    expect(await importTokens([newRecord('Imported')], store, appConfig)).toMatchObject({ ok: false });
    expect(store.getTokensConfig()).toEqual([]);
    expect(storedVault(values).config.map((record) => record.__decrypted?.name)).toEqual(['Kept']);
  });

  it('uploads nothing while synchronisation is off', async () => {
    const { store, syncer } = setup();
    await store.loadFromStorage();
    await store.addTokenConfig(newRecord('New'));
    expect(syncer.syncUp).not.toHaveBeenCalled();
  });
});

describe('TokensStore synchronisation', () => {
  const remoteRecord = (name: string, mts: number): TokenRecord => {
    const { __decrypted, ...record } = { ...newRecord(name), lastOp: OP_CREATED, cts: mts, mts };
    return { ...record, __encrypted: JSON.stringify(__decrypted) } as TokenRecord;
  };

  it('refuses a downloaded state under another password: the local list stays', async () => {
    const { store, syncer, syncConfig, control } = setup({ enabled: true, clientId: 'c1' });
    await store.loadFromStorage();
    store.setTokensConfig([{ ...newRecord('Mine'), lastOp: OP_CREATED }]);
    await store.saveToStorage(false);
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    control.wrongPassword = true;
    syncer.downAnswer = {
      status: 200,
      content: {
        state: { format: 4, config: [remoteRecord('Remote', 5), remoteRecord('Other', 9)] },
        sid: 's2',
        received_at_ts: 1,
      },
      jwt: 't',
    };
    expect(await store.syncDown()).toBe(false);
    errors.mockRestore();
    expect(store.getTokensConfig().map((record) => record.__decrypted?.name)).toEqual(['Mine']);
    expect(get(syncConfig).lastSharedStateSid).toBe('');
  });

  it('takes a download holding records that do not open: kept sealed, never over a readable local one', async () => {
    const { store, syncer, syncConfig, values } = setup({ enabled: true, clientId: 'c1' });
    await store.loadFromStorage();
    const mine = { ...newRecord('Mine'), lastOp: OP_CREATED, cts: 5, mts: 5 };
    store.setTokensConfig([mine]);
    await store.saveToStorage(false);
    syncConfig.update((config) => ({ ...config, isLocalStateDirty: false }));
    // The same token newer and damaged, and a token new here that is damaged too.
    const overMine = {
      ...remoteRecord('Mine', 9),
      id: mine.id,
      lastOp: OP_MODIFIED,
      __encrypted: 'not json',
    };
    const newOne = { ...remoteRecord('Lost', 7), __encrypted: 'not json either' };
    // Sent in clear, without an envelope: its secret part is never taken, and it deletes nothing.
    const injected = {
      ...remoteRecord('Injected', 9),
      id: mine.id,
      lastOp: OP_DELETED,
      __encrypted: undefined,
      __decrypted: { name: 'Injected', key: 'AAAA' },
    };
    syncer.downAnswer = {
      status: 200,
      content: {
        state: { format: 4, config: [remoteRecord('Remote', 5), overMine, injected, newOne] },
        sid: 's5',
        received_at_ts: 1,
      },
      jwt: 't',
    };
    expect(await store.syncDown()).toBe(syncer.downAnswer);
    const held = store.getTokensConfig();
    expect(held.find((record) => record.id === mine.id)).toMatchObject({
      mts: 5,
      __decrypted: { name: 'Mine' },
    });
    expect(held.find((record) => record.__decrypted?.name === 'Remote')).toBeDefined();
    const stored = storedVault(values).config.find((record) => record.id === newOne.id);
    expect(stored).toMatchObject({ __encrypted: 'not json either', mts: 7 });
    expect(stored).not.toHaveProperty('__decrypted');
    expect(
      store
        .getTokens()
        .filter((token) => token.damaged)
        .map((token) => token.id),
    ).toEqual([newOne.id]);
    expect(JSON.stringify(storedVault(values))).not.toContain('Injected');
    expect(get(syncConfig)).toMatchObject({ lastSharedStateSid: 's5', isErrorState: false });
    // The shared state holds only the unreadable copy of Mine: the readable one is to go up.
    expect(get(syncConfig).isLocalStateDirty).toBe(true);
  });

  it('a change saved while another transfer runs goes up when that transfer ends', async () => {
    const { store, syncer, uploads, syncConfig } = setup({ enabled: true, clientId: 'c1' });
    await store.loadFromStorage();
    let busy = true;
    let idle = () => undefined as void;
    const refusedOnce = syncer.syncUp.getMockImplementation()!;
    syncer.syncUp.mockImplementation(async (vault: VaultDocument) => (busy ? false : refusedOnce(vault)));
    Object.assign(syncer, {
      isBusy: () => busy,
      whenIdle: () => new Promise<void>((resolve) => (idle = resolve)),
    });
    const adding = store.addTokenConfig(newRecord('Waits'));
    await vi.waitFor(() => expect(syncer.syncUp).toHaveBeenCalledTimes(1));
    expect(uploads).toHaveLength(0);
    busy = false;
    idle();
    await adding;
    expect(uploads).toHaveLength(1);
    expect(uploads[0].config.map((record) => record.id)).toHaveLength(1);
    expect(get(syncConfig).isLocalStateDirty).toBe(false);
  });

  it('tells how each upload ended, whoever asked for it', async () => {
    const { store, syncer } = setup({ enabled: true, clientId: 'c1' });
    await store.loadFromStorage();
    const ended: string[] = [];
    const unsubscribe = store.onUploadEnded((outcome) => ended.push(outcome));
    syncer.upResponse = { status: 500 } as SyncUpResponse;
    await store.addTokenConfig(newRecord('Refused'));
    syncer.upResponse = { status: 204 } as SyncUpResponse;
    await store.syncUp();
    await store.syncUp();
    unsubscribe();
    await store.addTokenConfig(newRecord('Unheard'));
    expect(ended).toEqual(['failed', 'sent', 'skipped']);
  });

  it('discards a plaintext secret part sent beside an envelope: only the envelope counts', async () => {
    const { store, syncer } = setup({ enabled: true, clientId: 'c1' });
    await store.loadFromStorage();
    const record = { ...remoteRecord('Real', 5), __decrypted: { name: 'Forged', key: 'AAAA' } };
    syncer.downAnswer = {
      status: 200,
      content: { state: { format: 4, config: [record], __decrypted: { pwdChangeToken: [1] } }, sid: 's3' },
      jwt: 't',
    };
    await store.syncDown();
    expect(store.getTokensConfig().map((entry) => entry.__decrypted?.name)).toEqual(['Real']);
    expect(store.getTokensConfig(false).__decrypted).toEqual({});
  });

  it('keeps a record added while a download is in flight', async () => {
    const { store, syncer, values } = setup({ enabled: true, clientId: 'c1' });
    await store.loadFromStorage();
    let release = () => undefined as void;
    syncer.gate = new Promise<void>((resolve) => (release = resolve));
    syncer.downAnswer = {
      status: 200,
      content: { state: { format: 4, config: [remoteRecord('Remote', 5)] }, sid: 's9', received_at_ts: 77 },
      jwt: '',
    };
    const download = store.syncDown();
    syncer.upResponse = false;
    const adding = store.addTokenConfig(newRecord('Local'));
    release();
    await Promise.all([download, adding]);
    const names = store
      .getTokensConfig()
      .map((record) => record.__decrypted?.name)
      .sort();
    expect(names).toEqual(['Local', 'Remote']);
    expect(storedVault(values).config).toHaveLength(2);
  });

  it('keeps a record added and uploaded while a downloaded state is being opened, and sends the merge', async () => {
    const { store, syncer, storage, syncConfig, uploads } = setup({ enabled: true, clientId: 'c1' });
    await store.loadFromStorage();
    // The answer is in; opening its envelopes takes a while, and the local upload finishes meanwhile.
    let open = () => undefined as void;
    const opened = new Promise<void>((resolve) => (open = resolve));
    const decrypt = storage.decryptFields.bind(storage);
    storage.decryptFields = async (...args) => {
      await opened;
      return decrypt(...args);
    };
    syncer.downAnswer = {
      status: 200,
      content: { state: { format: 4, config: [remoteRecord('Remote', 5)] }, sid: 's4', received_at_ts: 1 },
      jwt: 't',
    };
    const download = store.syncDown();
    await store.addTokenConfig(newRecord('Local'));
    expect(uploads).toHaveLength(1);
    expect(get(syncConfig).isLocalStateDirty).toBe(false);
    open();
    await download;
    const names = store
      .getTokensConfig()
      .map((record) => record.__decrypted?.name)
      .sort();
    expect(names).toEqual(['Local', 'Remote']);
    // What went up lacks the remote record: the merged list is still to send.
    expect(get(syncConfig).isLocalStateDirty).toBe(true);
  });

  it('takes a download unchanged when nothing is unsent, and records its id and time', async () => {
    const { store, syncer, syncConfig } = setup({ enabled: true, clientId: 'c1', isErrorState: true });
    await store.loadFromStorage();
    syncer.downAnswer = {
      status: 200,
      content: {
        state: {
          format: 4,
          pwdChangeSig: 'sig',
          config: [remoteRecord('Remote', 5), { id: 7, __encrypted: '{}' }],
        },
        sid: 's1',
        received_at_ts: 123,
      },
    };
    expect(await store.syncDown()).toBe(syncer.downAnswer);
    expect(store.getTokensConfig().map((record) => record.__decrypted?.name)).toEqual(['Remote']);
    expect(store.getTokensConfig(false)).toMatchObject({ pwdChangeSig: 'sig', prevPwdChangeSig: 'sig' });
    expect(get(syncConfig)).toMatchObject({
      isErrorState: false,
      lastSharedStateSid: 's1',
      lastSharedStateTs: 123,
    });
  });

  it.each([
    ['a refusal changes nothing', false, false, ''],
    [
      'a failure status sets the error state',
      { status: 500, content: 'Cannot connect to server' },
      true,
      'error.cannotDecryptPwdChange',
    ],
  ])('%s', async (_name, answer, errorState, lastError) => {
    const { store, syncer, syncConfig } = setup({ enabled: true });
    await store.loadFromStorage();
    syncer.downAnswer = answer as SyncDownAnswer | false;
    expect(await store.syncDown()).toBe(false);
    expect(get(syncConfig)).toMatchObject({ isErrorState: errorState, lastError });
  });

  it('marks the local state unsent when the server has none yet, only if there are records', async () => {
    const { store, syncer, syncConfig } = setup({ enabled: true });
    await store.loadFromStorage();
    syncer.downAnswer = { status: 202, content: '', jwt: 't' };
    await store.syncDown();
    expect(get(syncConfig).isLocalStateDirty).toBe(false);
    store.setTokensConfig([remoteRecord('One', 1)]);
    syncConfig.update((config) => ({ ...config, isLocalStateDirty: false }));
    await store.syncDown();
    expect(get(syncConfig).isLocalStateDirty).toBe(true);
  });

  it('persists new password-change values before the upload, and the upload carries them', async () => {
    const { store, uploads, values, syncConfig } = setup({ enabled: true, clientId: 'c1' });
    await store.loadFromStorage();
    await store.addTokenConfig(newRecord('New'));
    expect(uploads).toHaveLength(1);
    const stored = storedVault(values);
    expect(stored.pwdChangeSig).toMatch(/^[0-9a-f]{64}$/);
    expect(uploads[0].pwdChangeSig).toBe(stored.pwdChangeSig);
    expect(uploads[0].__encrypted).toBe(stored.__encrypted);
    expect(get(syncConfig)).toMatchObject({ isLocalStateDirty: false, isErrorState: false });
    // A second upload keeps the same values.
    await store.addTokenConfig(newRecord('Second'));
    expect(uploads[1].pwdChangeSig).toBe(stored.pwdChangeSig);
  });

  it('keeps the unsent mark when a change lands during the upload', async () => {
    const { store, syncer, syncConfig } = setup({ enabled: true, clientId: 'c1' });
    await store.loadFromStorage();
    let release = () => undefined as void;
    syncer.gate = new Promise<void>((resolve) => (release = resolve));
    const first = store.addTokenConfig(newRecord('First'));
    await vi.waitFor(() => expect(syncer.syncUp).toHaveBeenCalledTimes(1));
    const second = store.addTokenConfig(newRecord('Second'));
    release();
    await first;
    expect(get(syncConfig).isLocalStateDirty).toBe(true);
    await second;
  });

  it('sets the error state on a failed upload', async () => {
    const { store, syncer, syncConfig } = setup({ enabled: true, clientId: 'c1' });
    await store.loadFromStorage();
    syncer.upResponse = { status: 500 };
    await store.addTokenConfig(newRecord('New'));
    expect(get(syncConfig)).toMatchObject({ isErrorState: true, isLocalStateDirty: true });
  });
});

describe('TokensStore unload', () => {
  it('forgets every record on lock and saves nothing until the next load', async () => {
    const { store, values, writes } = setup();
    await store.loadFromStorage();
    await store.addTokenConfig(newRecord('GitHub'));
    const written = writes.length;
    store.unload();
    expect(store.getTokens()).toEqual([]);
    expect(store.getTokensCount()).toBe(0);
    expect((await store.addTokenConfig(newRecord('While locked'))).ok).toBe(false);
    expect(writes.length).toBe(written);
    expect(await store.loadFromStorage()).toEqual({ ok: true, stored: true });
    expect(store.getTokens().map((token) => token.__decrypted?.name)).toEqual(['GitHub']);
    expect(storedVault(values).config).toHaveLength(1);
  });

  it('a change under way when the vault locks does not bring the records back', async () => {
    const { store } = setup();
    await store.loadFromStorage();
    const adding = store.addTokenConfig(newRecord('GitHub'));
    store.unload();
    await adding;
    expect(store.getTokens()).toEqual([]);
    expect((await store.addTokenConfig(newRecord('Later'))).ok).toBe(false);
  });
});

describe('TokensStore work that ends after a lock', () => {
  const enveloped = (name: string): TokenRecord => {
    const { __decrypted, ...record } = { ...newRecord(name), lastOp: OP_CREATED, cts: 5, mts: 5 };
    return { ...record, __encrypted: JSON.stringify(__decrypted) } as TokenRecord;
  };

  it('a download still being decrypted when the vault locks leaves no record in memory', async () => {
    const { store, syncer, storage, lock, values } = setup({ enabled: true, clientId: 'c1' });
    await store.loadFromStorage();
    let release = () => undefined as void;
    const decrypting = new Promise<void>((resolve) => (release = resolve));
    const decrypt = storage.decryptFields;
    storage.decryptFields = async (...args) => {
      await decrypting;
      return decrypt(...args);
    };
    syncer.downAnswer = {
      status: 200,
      content: { state: { format: 4, config: [enveloped('Remote')] }, sid: 's1', received_at_ts: 1 },
      jwt: '',
    };
    const download = store.syncDown();
    await vi.waitFor(() => expect(syncer.syncDown).toHaveBeenCalled());
    lock.lock();
    release();
    expect(await download).toBe(false);
    expect(store.getTokensConfig()).toEqual([]);
    expect(values.has('secrets')).toBe(false);
  });

  it('a change whose vault write lands after the vault locked is reported as stored', async () => {
    const { store, storage, lock, values } = setup();
    await store.loadFromStorage();
    const { started, release } = holdWrites(storage);
    const adding = store.addTokenConfig(newRecord('Saved'));
    await vi.waitFor(() => expect(started).toHaveBeenCalled());
    lock.lock();
    release();
    expect((await adding).ok).toBe(true);
    expect(storedVault(values).config.map((record) => record.__decrypted?.name)).toEqual(['Saved']);
    expect(store.getTokensConfig()).toEqual([]);
    expect((await store.addTokenConfig(newRecord('Later'))).ok).toBe(false);
  });

  it('a download whose vault write lands after the vault locked is not read back', async () => {
    const { store, syncer, storage, lock, values } = setup({ enabled: true, clientId: 'c1' });
    await store.loadFromStorage();
    const { started, release } = holdWrites(storage);
    syncer.downAnswer = {
      status: 200,
      content: { state: { format: 4, config: [enveloped('Remote')] }, sid: 's1', received_at_ts: 1 },
      jwt: '',
    };
    const read = vi.spyOn(storage, 'getKey');
    const download = store.syncDown();
    await vi.waitFor(() => expect(started).toHaveBeenCalled());
    lock.lock();
    release();
    expect(await download).toBe(false);
    expect(storedVault(values).config).toHaveLength(1);
    expect(read).not.toHaveBeenCalled();
    expect(store.getTokensConfig()).toEqual([]);
  });

  it('an import confirmed after the vault locked keeps nothing in memory', async () => {
    const { store, lock } = setup();
    await store.loadFromStorage();
    lock.lock();
    expect(
      await store.importRecords([{ ...newRecord('From backup'), lastOp: OP_CREATED, mts: 5 }]),
    ).toMatchObject({
      ok: false,
      reason: 'notLoaded',
    });
    expect(store.getTokensConfig()).toEqual([]);
  });
});

describe('TokensStore outcomes', () => {
  it('a change stored in the vault is a success even when the sync state is not written, and is not repeated', async () => {
    const { store, control, values } = setup();
    await store.loadFromStorage();
    control.failConfigWrites = true;
    expect(await store.addTokenConfig(newRecord('Mail'))).toEqual({ ok: true, syncStateSaved: false });
    expect(store.isSetTokensConfig()).toBe(true);
    expect(storedVault(values).config.map((record) => record.__decrypted?.name)).toEqual(['Mail']);
    const [added] = store.getTokensConfig();
    expect(await store.updateTokenConfig(added.id, { pinned: true })).toEqual({
      ok: true,
      syncStateSaved: false,
    });
    expect(storedVault(values).config).toHaveLength(1);
    control.failConfigWrites = false;
    expect(await store.deleteTokenConfig(added.id)).toEqual({ ok: true, syncStateSaved: true });
    expect(storedVault(values).config).toHaveLength(1);
  });

  it('a change does not warn about the sync state while the stored configuration is kept as damaged', async () => {
    const { store, syncConfig, values } = setup();
    // The configuration store refuses every write while its stored form is damaged; the user was told once.
    Object.assign(syncConfig, {
      isDamaged: () => true,
      save: async () => storageFailure('setKey', 'sync_config', 'kept as it is'),
    });
    await store.loadFromStorage();
    expect(await store.addTokenConfig(newRecord('Mail'))).toEqual({ ok: true, syncStateSaved: true });
    expect(values.has('sync_config')).toBe(false);
  });

  it('a catalogue that cannot load fails the add and stores nothing', async () => {
    const fakes = setup();
    const store = new TokensStore(fakes.storage, fakes.syncer, fakes.syncConfig, {
      loadCatalogue: () => Promise.reject(new Error('offline')),
      lock: fakes.lock,
    });
    await store.loadFromStorage();
    expect(await store.addTokenConfig(newRecord('Mail'))).toEqual({
      ok: false,
      reason: 'iconsUnavailable',
      detail: 'offline',
    });
    expect(store.getTokensConfig()).toHaveLength(0);
    expect(fakes.writes).not.toContain('secrets');
  });

  it('a read never publishes', async () => {
    const { store, values } = setup();
    values.set('secrets', {
      format: 4,
      config: [
        { ...newRecord('B'), lastOp: 1 },
        { ...newRecord('A'), lastOp: 1 },
      ],
    });
    await store.loadFromStorage();
    const seen: number[] = [];
    const stop = store.subscribe((value) => seen.push(value.version));
    expect(store.getTokens('name').map((token) => token.__decrypted?.name)).toEqual(['A', 'B']);
    expect(store.getTokens('-name', false)).toHaveLength(2);
    stop();
    expect(seen).toHaveLength(1);
  });

  it('hands out display copies that share nothing with each other or with the store', async () => {
    const { store, values } = setup();
    values.set('secrets', { format: 4, config: [newRecord('A'), newRecord('B')] });
    await store.loadFromStorage();
    const [a, b] = store.getTokens('name');
    a.usage = 99;
    a.__decrypted!.group = 'changed';
    expect(b.__decrypted).not.toBe(a.__decrypted);
    expect(b.__decrypted?.group).toBe('default');
    const [again] = store.getTokens('name');
    expect(again.usage).toBe(0);
    expect(again.__decrypted?.group).toBe('default');
  });

  it('forgets its records on the locked event', async () => {
    const { store, lock } = setup();
    await store.loadFromStorage();
    await store.addTokenConfig(newRecord('Mail'));
    lock.lock();
    expect(store.getTokens()).toEqual([]);
    expect(store.isSetTokensConfig()).toBe(false);
    expect(get(store)).toMatchObject({ count: 0, deletedCount: 0 });
  });
});

describe('TokensStore damaged records', () => {
  // As the storage service reads a record whose envelope does not open: the envelope, no secret part.
  const damaged = (): TokenRecord => {
    const record = { ...newRecord('lost'), lastOp: OP_CREATED, __encrypted: '{"broken":1}' };
    delete record.__decrypted;
    return record;
  };

  it('lists a damaged record as such, without name or code, and keeps it as stored at the next save', async () => {
    const { store, values } = setup();
    const broken = damaged();
    values.set('secrets', { format: 4, config: [broken, { ...newRecord('Fine'), lastOp: 1 }] });
    await store.loadFromStorage();
    const shown = store.getTokens('name');
    expect(shown.find((token) => token.id === broken.id)).toMatchObject({ damaged: true, token: '' });
    expect(shown.find((token) => token.id === broken.id)?.__decrypted?.name).toBe('');
    expect(shown.find((token) => token.id !== broken.id)?.damaged).toBeUndefined();
    await store.addTokenConfig(newRecord('New'));
    const kept = storedVault(values).config.find((record) => record.id === broken.id);
    expect(kept).toMatchObject({ __encrypted: '{"broken":1}' });
    expect(kept).not.toHaveProperty('__decrypted');
    expect(storedVault(values).config).toHaveLength(3);
  });

  it('refuses to change a damaged record, except to delete it, and keeps it through a merge', async () => {
    const { store, values } = setup();
    const broken = damaged();
    values.set('secrets', { format: 4, config: [broken] });
    await store.loadFromStorage();
    expect(await store.updateTokenConfig(broken.id, { pinned: true })).toMatchObject({
      ok: false,
      reason: 'damagedRecord',
    });
    expect((await store.importRecords([{ ...newRecord('Imported'), lastOp: 1, mts: 5 }])).ok).toBe(true);
    expect((await store.deleteTokenConfig(broken.id)).ok).toBe(true);
    expect(await store.undeleteTokenConfig(broken.id)).toMatchObject({ ok: false, reason: 'damagedRecord' });
    const kept = storedVault(values).config.find((record) => record.id === broken.id);
    expect(kept).toMatchObject({ lastOp: OP_DELETED, __encrypted: '{"broken":1}' });
    expect(kept).not.toHaveProperty('__decrypted');
  });
});
