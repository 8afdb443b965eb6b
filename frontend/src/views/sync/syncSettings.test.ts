import { get, writable } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { syncConfigDefaults, type SyncConfiguration } from '../../sync/index';
import { isValidApiKey } from '../../tokens/validators';
import {
  clockDifference,
  createSyncSettings,
  KEY_REJECTED_ERROR,
  KEY_SPEC_ERROR,
  SERVER_UNREACHABLE_ERROR,
} from './syncSettings';

const KEY_A = 'jyx_acct1_user1_sid1_0123abcd';
const KEY_B = 'jyx_acct2_user1_sid2_4567abcd';

function setup(
  config: Partial<SyncConfiguration> = {},
  secret: Partial<SyncConfiguration['__decrypted']> = {},
) {
  const base = syncConfigDefaults();
  const syncConfig = writable<SyncConfiguration>({
    ...base,
    clientId: 'c1',
    lastSharedStateSid: '000000000009',
    lastSharedStateTs: 77,
    ...config,
    __decrypted: { ...base.__decrypted, ...secret },
  });
  const saves: SyncConfiguration[] = [];
  const log: string[] = [];
  let pingAnswer: (key: string) => Promise<boolean> = async () => true;
  const settings = createSyncSettings({
    syncConfig: Object.assign(syncConfig, {
      async save() {
        const value = get(syncConfig);
        saves.push(structuredClone(value));
        log.push(`save ${value.enabled}`);
        return { ok: true };
      },
    }),
    ping: (key) => {
      log.push(`ping ${key}`);
      return pingAnswer(key);
    },
    manager: {
      startSync: async () => void log.push('start'),
      stop: async () => void log.push('stop'),
    },
    isValidApiKey,
  });
  return { settings, syncConfig, saves, log, setPing: (answer: typeof pingAnswer) => (pingAnswer = answer) };
}

let errors: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  vi.useFakeTimers();
  errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  errors.mockRestore();
});

describe('switching on', () => {
  it('a valid key the server accepts is stored with its account and user, then the scheduler starts', async () => {
    const h = setup();
    h.settings.keyChanged(KEY_A);
    await h.settings.switchChanged(true);
    expect(h.log).toEqual(['save false', 'stop', `ping ${KEY_A}`, 'save true', 'start']);
    expect(h.saves.at(-1)).toMatchObject({
      enabled: true,
      __decrypted: { apiKey: KEY_A, accountId: 'acct1', userId: 'user1', groupId: 'default' },
    });
  });

  it('a key the server refuses: switch back off, both errors, the stored configuration unchanged', async () => {
    const h = setup({}, { apiKey: KEY_A, accountId: 'acct1', userId: 'user1' });
    h.setPing(async () => false);
    await h.settings.switchChanged(true);
    expect(get(h.settings.state)).toMatchObject({
      enabled: false,
      switchError: KEY_REJECTED_ERROR,
      keyError: KEY_REJECTED_ERROR,
    });
    expect(h.saves).toEqual([]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(h.saves).toEqual([]);
  });

  it('a server that does not answer is told as unreachable, the key is not blamed, nothing is stored', async () => {
    const h = setup({}, { apiKey: KEY_A, accountId: 'acct1', userId: 'user1' });
    h.setPing(async () => {
      throw new TypeError('Failed to fetch');
    });
    await h.settings.switchChanged(true);
    expect(get(h.settings.state)).toMatchObject({
      enabled: false,
      switchError: SERVER_UNREACHABLE_ERROR,
      keyError: '',
    });
    await vi.advanceTimersByTimeAsync(5000);
    expect(h.saves).toEqual([]);
  });

  it('with no valid key: the key error shows, nothing is stored; a valid key typed later is stored on', async () => {
    const h = setup();
    await h.settings.switchChanged(true);
    expect(get(h.settings.state)).toMatchObject({ enabled: true, keyError: KEY_SPEC_ERROR });
    expect(h.saves).toEqual([]);
    h.settings.keyChanged(KEY_A);
    await vi.advanceTimersByTimeAsync(600);
    expect(h.log).toEqual(['save true', 'start']);
    expect(h.saves[0]).toMatchObject({ enabled: true, __decrypted: { apiKey: KEY_A, accountId: 'acct1' } });
  });

  it('stores nothing while the key test is pending; a key edited meanwhile is stored on once it passes', async () => {
    const h = setup();
    let answer!: (accepted: boolean) => void;
    h.setPing(() => new Promise((resolve) => (answer = resolve)));
    h.settings.keyChanged(KEY_A);
    const switching = h.settings.switchChanged(true);
    await vi.advanceTimersByTimeAsync(0);
    h.settings.keyChanged(KEY_B);
    await vi.advanceTimersByTimeAsync(5000);
    expect(h.saves.every((saved) => !saved.enabled)).toBe(true);
    expect(get(h.settings.state).checking).toBe(true);
    answer(true);
    await switching;
    await vi.advanceTimersByTimeAsync(0);
    expect(h.log.filter((line) => line.startsWith('ping'))).toEqual([`ping ${KEY_A}`]);
    expect(h.saves.at(-1)).toMatchObject({ enabled: true, __decrypted: { apiKey: KEY_B } });
  });
});

describe('editing', () => {
  it('a key change while on is stored and sync restarted without a test, even with no server', async () => {
    const h = setup({ enabled: true }, { apiKey: KEY_A, accountId: 'acct1', userId: 'user1' });
    h.setPing(async () => {
      throw new TypeError('Failed to fetch');
    });
    h.settings.keyChanged('jyx_acct1_user1_sid9_99aa');
    await vi.advanceTimersByTimeAsync(600);
    expect(h.log).toEqual(['save true', 'start']);
    expect(h.saves[0]).toMatchObject({ enabled: true, __decrypted: { apiKey: 'jyx_acct1_user1_sid9_99aa' } });
    expect(get(h.settings.state)).toMatchObject({ enabled: true, switchError: '', keyError: '' });
  });

  it('a scanned key, already in the configuration in memory and so in the view, is stored and applied', async () => {
    const h = setup({ enabled: true }, { apiKey: KEY_B, accountId: 'acct1', userId: 'user1' });
    h.settings.keyScanned(KEY_B);
    await vi.advanceTimersByTimeAsync(600);
    expect(h.log).toEqual(['save true', 'start']);
    expect(h.saves[0]).toMatchObject({ __decrypted: { apiKey: KEY_B, accountId: 'acct2', userId: 'user1' } });
  });

  it('character by character: nothing stored until the key is valid; one save 600 ms after the paste', async () => {
    const h = setup();
    for (const prefix of ['j', 'jy', 'jyx_', 'jyx_acct1_']) {
      h.settings.keyChanged(prefix);
    }
    expect(get(h.settings.state).keyError).toBe(KEY_SPEC_ERROR);
    await vi.advanceTimersByTimeAsync(1000);
    expect(h.saves).toEqual([]);
    h.settings.keyChanged(`  ${KEY_A} `);
    await vi.advanceTimersByTimeAsync(599);
    expect(h.saves).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.saves).toHaveLength(1);
    expect(h.saves[0]).toMatchObject({ enabled: false, __decrypted: { apiKey: KEY_A } });
  });

  it('emptying the key while on: the error shows, the empty key is stored without ids, the scheduler stops', async () => {
    const h = setup({ enabled: true }, { apiKey: KEY_A, accountId: 'acct1', userId: 'user1' });
    h.settings.keyChanged('');
    expect(get(h.settings.state).keyError).toBe(KEY_SPEC_ERROR);
    await vi.advanceTimersByTimeAsync(600);
    expect(h.saves[0].__decrypted).toEqual({ apiKey: '', groupId: 'default' });
    expect(h.log).toEqual(['save true', 'stop']);
  });

  it('another account: the last shared state is forgotten and the local list marked unsent', async () => {
    const h = setup({ enabled: true }, { apiKey: KEY_A, accountId: 'acct1', userId: 'user1' });
    h.settings.keyChanged(KEY_B);
    await h.settings.flush();
    expect(h.saves.at(-1)).toMatchObject({
      enabled: true,
      lastSharedStateSid: '',
      lastSharedStateTs: '',
      isLocalStateDirty: true,
    });
  });

  it('the same account under a new signing key keeps the last shared state', async () => {
    const h = setup({ enabled: true }, { apiKey: KEY_A, accountId: 'acct1', userId: 'user1' });
    h.settings.keyChanged('jyx_acct1_user1_sid9_99aa');
    await h.settings.flush();
    expect(h.saves.at(-1)).toMatchObject({ enabled: true, lastSharedStateSid: '000000000009' });
  });

  it('switching off stores sync off, clears the error state and stops the scheduler', async () => {
    const h = setup(
      { enabled: true, isErrorState: true },
      { apiKey: KEY_A, accountId: 'acct1', userId: 'user1' },
    );
    await h.settings.switchChanged(false);
    await vi.advanceTimersByTimeAsync(600);
    expect(h.saves[0]).toMatchObject({ enabled: false, isErrorState: false });
    expect(h.log).toEqual(['save false', 'stop']);
  });

  it('a failed save logs and starts or stops nothing', async () => {
    const syncConfig = writable(syncConfigDefaults());
    const log: string[] = [];
    const settings = createSyncSettings({
      syncConfig: Object.assign(syncConfig, { save: async () => ({ ok: false }) }),
      ping: async () => true,
      manager: { startSync: async () => void log.push('start'), stop: async () => void log.push('stop') },
      isValidApiKey,
    });
    settings.keyChanged(KEY_A);
    await settings.flush();
    expect(log).toEqual([]);
    expect(errors).toHaveBeenCalledWith('Error saving sync option');
    expect(get(syncConfig).__decrypted.apiKey).toBe('');
  });
});

describe('clock difference', () => {
  it.each([
    [3000, true, null],
    [3254, true, '3.25'],
    [3255, true, '3.26'],
    [3200, true, '3.2'],
    [-4100, true, '4.1'],
    [9000, false, null],
    [-2999, true, null],
  ])('%i ms, active %s: %s', (skew, active, shown) => {
    expect(clockDifference(skew, active, 3000)).toBe(shown);
  });
});

describe('leaving the view', () => {
  it('flush stores a pending edit at once, and does nothing when none waits', async () => {
    const h = setup({ enabled: true }, { apiKey: KEY_A, accountId: 'acct1', userId: 'user1' });
    await h.settings.flush();
    expect(h.log).toEqual([]);
    h.settings.keyChanged('');
    await h.settings.flush();
    expect(h.log).toEqual(['save true', 'stop']);
    await vi.advanceTimersByTimeAsync(5000);
    expect(h.saves).toHaveLength(1);
  });
});
