// The unlock service around a password change: the auto-lock and a page coming back wait for held work, and
// wrong passwords typed elsewhere count towards the same lock-out.
import { get, writable } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appConfig } from '../config/appConfig';
import { createUnavailableBiometrics } from '../device/biometrics';
import { createPasswordAttempts } from '../session/passwordAttempts';
import { createSyncConfigStoreInstance } from '../sync/syncConfigStore';
import type { UiStateFields } from './appBarTable';
import { createFakeVault } from './testFakes';
import { createUnlockService } from './unlockService';

const GOOD = 'correct horse battery';
const WRONG = 'wrong password!!';

async function unlocked(period = 60_000) {
  const vault = createFakeVault();
  const appState = writable({ contentState: 'booting' } as UiStateFields);
  const syncConfig = createSyncConfigStoreInstance(() => vault.storage);
  const syncManager = { startSync: vi.fn(async () => {}), stopSync: vi.fn(async () => {}) };
  const attempts = createPasswordAttempts();
  const isLoggedIn = writable(false);
  const service = createUnlockService({
    appConfig,
    platform: () => 'web',
    ...vault,
    syncConfig,
    syncManager: () => syncManager,
    appState,
    isLoggedIn,
    attempts,
    biometrics: writable({ info: null, available: false, inProgress: false }),
    biometricService: createUnavailableBiometrics(),
    searchTerm: writable(''),
    toastStore: { add: vi.fn() },
    navigate: vi.fn(),
    translate: (key) => key,
    newClientId: () => '01J0000000000000000000ABCD',
  });
  await vault.preferences.setKey('appForcedLogoutPeriod', period);
  expect(await service.unlockVault(GOOD, null)).toBe(true);
  return { ...vault, service, appState, syncConfig, syncManager, attempts, isLoggedIn };
}

async function lockNow(t: Awaited<ReturnType<typeof unlocked>>) {
  const locked = t.service.forcedLogout();
  await vi.advanceTimersByTimeAsync(200);
  await locked;
}

function heldWork(lock: ReturnType<typeof createFakeVault>['lock']) {
  let release!: () => void;
  const done = lock.hold(() => new Promise<void>((resolve) => (release = resolve)));
  return { release, done };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('held work', () => {
  it('the auto-lock waits for it to end, then locks', async () => {
    const t = await unlocked();
    const work = heldWork(t.lock);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(get(t.isLoggedIn)).toBe(true);
    expect(get(t.user).password).not.toBe('');
    work.release();
    await work.done;
    await vi.advanceTimersByTimeAsync(0);
    expect(get(t.isLoggedIn)).toBe(false);
    expect(get(t.user).password).toBe('');
    t.service.destroy();
  });

  it('activity while it runs starts the period again: no lock when it ends', async () => {
    const t = await unlocked();
    const work = heldWork(t.lock);
    await vi.advanceTimersByTimeAsync(60_000);
    t.service.activity();
    work.release();
    await work.done;
    await vi.advanceTimersByTimeAsync(59_000);
    expect(get(t.isLoggedIn)).toBe(true);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(get(t.isLoggedIn)).toBe(false);
    t.service.destroy();
  });

  it('a page coming back starts synchronisation only once it has ended', async () => {
    const t = await unlocked(-1);
    t.syncConfig.update((config) => ({ ...config, enabled: true }));
    t.syncManager.startSync.mockClear();
    const work = heldWork(t.lock);
    await t.service.pause();
    const resumed = t.service.resume();
    await vi.advanceTimersByTimeAsync(1_000);
    expect(t.syncManager.startSync).not.toHaveBeenCalled();
    work.release();
    await resumed;
    expect(t.syncManager.startSync).toHaveBeenCalledOnce();
    t.service.destroy();
  });
});

describe('one lock-out for every place a password is typed', () => {
  it('failures counted elsewhere and at the prompt add up; the ninth in a row locks the prompt', async () => {
    const t = await unlocked(-1);
    await lockNow(t);
    for (let count = 0; count < 5; count += 1) {
      t.attempts.recordFailure();
    }
    for (let count = 0; count < 3; count += 1) {
      expect(await t.service.unlockVault(WRONG, null)).toBe(false);
    }
    expect(get(t.service.state)).toMatchObject({ failureCount: 8, lockoutMessage: null });
    expect(await t.service.unlockVault(WRONG, null)).toBe(false);
    expect(get(t.service.state).lockoutMessage).toBe('passwordPrompt.tooManyAttempts');
    expect(await t.service.unlockVault(GOOD, null)).toBe(false);
    await vi.advanceTimersByTimeAsync(appConfig.passwordTooManyFailsDelay);
    expect(await t.service.unlockVault(GOOD, null)).toBe(true);
    expect(t.attempts.failures()).toBe(0);
    t.service.destroy();
  });

  it('a lock-out started elsewhere holds the prompt for the time that is left', async () => {
    const t = await unlocked(-1);
    await lockNow(t);
    for (let count = 0; count < 9; count += 1) {
      t.attempts.recordFailure();
    }
    await vi.advanceTimersByTimeAsync(10_000);
    expect(await t.service.unlockVault(GOOD, null)).toBe(false);
    expect(get(t.appState).contentState).toBe('loading');
    await vi.advanceTimersByTimeAsync(20_000);
    expect(get(t.appState).contentState).toBe('onboarding');
    expect(await t.service.unlockVault(GOOD, null)).toBe(true);
    t.service.destroy();
  });
});
