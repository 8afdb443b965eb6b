import { get, writable } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appConfig } from '../config/appConfig';
import { createUnavailableBiometrics } from '../device/biometrics';
import { keyDerivationCache, derivePasswordKey } from '../crypto/index';
import { createSyncConfigStoreInstance } from '../sync/syncConfigStore';
import { codeCacheSize, totpCode } from '../tokens/totp';
import type { UiStateFields } from './appBarTable';
import { createFakeVault } from './testFakes';
import { createUnlockService, type UnlockDeps } from './unlockService';

const GOOD = 'correct horse battery';
const WRONG = 'wrong password!!';

function setUp(files: Record<string, string> = {}, overrides: Partial<UnlockDeps> = {}) {
  const vault = createFakeVault(files);
  const appState = writable({ contentState: 'booting' } as UiStateFields);
  const syncConfig = createSyncConfigStoreInstance(
    () => vault.storage,
    appConfig.syncConfigStorageKey,
    vault.lock,
  );
  const syncManager = { startSync: vi.fn(async () => {}), stopSync: vi.fn() };
  const searchTerm = writable('');
  const editedKey = writable<unknown>(undefined);
  vault.lock.onLocked(() => editedKey.set(undefined));
  const navigate = vi.fn();
  const toastStore = { add: vi.fn() };
  const service = createUnlockService({
    appConfig,
    platform: () => 'web',
    ...vault,
    syncConfig,
    syncManager: () => syncManager,
    appState,
    isLoggedIn: writable(false),
    biometrics: writable({ info: null, available: false, inProgress: false }),
    biometricService: createUnavailableBiometrics(),
    searchTerm,
    toastStore,
    navigate,
    translate: (key) => key,
    newClientId: () => '01J0000000000000000000ABCD',
    ...overrides,
  });
  const contentState = () => get(appState).contentState;
  return {
    ...vault,
    service,
    appState,
    syncConfig,
    syncManager,
    searchTerm,
    editedKey,
    navigate,
    toastStore,
    contentState,
  };
}

/** A vault set up with GOOD and hint "pets", then locked as after a reload. */
async function storedVault() {
  const first = setUp();
  await first.service.unlockVault(GOOD, 'pets');
  await first.storage.setKey('secrets', { config: [{ id: 'a' }], __decrypted: {} });
  first.service.destroy();
  return Object.fromEntries(first.files);
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('first run', () => {
  it('writes the witness, an empty vault, the sync configuration and the hint', async () => {
    const t = setUp();
    expect(await t.service.unlockVault(GOOD, 'pets')).toBe(true);
    expect([...new Set(t.writes)].sort()).toEqual(['encrypt', 'secrets', 'sync_config', 'user_config']);
    expect(JSON.parse(t.files.get('user_config') ?? '')).toEqual({ passwordHint: 'pets' });
    expect(JSON.parse(t.files.get('encrypt') ?? '').__decrypted).toBeUndefined();
    expect(get(t.syncConfig).clientId).toBe('01j0000000000000000000abcd');
    expect(get(t.syncConfig).isRegistered).toBe(false);
    expect(t.syncManager.startSync).toHaveBeenCalledOnce();
    expect(t.contentState()).toBe('ready');
    expect(t.navigate).toHaveBeenLastCalledWith('/');
  });

  it('refuses a short password and writes nothing', async () => {
    const t = setUp();
    expect(await t.service.unlockVault('short', null)).toBe(false);
    expect(t.writes).toEqual([]);
    expect(get(t.user).password).toBe('');
  });
});

describe('unlock with a stored witness', () => {
  it('never puts a wrong password into the user store or uses it for a write', async () => {
    const t = setUp(await storedVault());
    const seen: unknown[] = [];
    t.user.subscribe((value) => seen.push(value.password));
    expect(await t.service.unlockVault(WRONG)).toBe(false);
    expect(await t.service.unlockVault('')).toBe(false);
    expect(seen.map((p) => (p instanceof Uint8Array ? new TextDecoder().decode(p) : p))).not.toContain(WRONG);
    expect(t.writes).toEqual([]);
    expect(get(t.service.state)).toMatchObject({ invalidPassword: true, failureCount: 2 });
  });

  it('allows 8 failures, locks out on the 9th for exactly 30 s, then counts from 0', async () => {
    const t = setUp(await storedVault());
    for (let i = 0; i < 8; i += 1) {
      await t.service.unlockVault(WRONG);
    }
    expect(get(t.service.state).lockoutMessage).toBeNull();
    await t.service.unlockVault(WRONG);
    expect(get(t.service.state)).toMatchObject({
      failureCount: 9,
      lockoutMessage: 'passwordPrompt.tooManyAttempts',
    });
    expect(t.contentState()).toBe('loading');
    // Attempts during the lock-out are not even checked, the right password included.
    expect(await t.service.unlockVault(GOOD)).toBe(false);
    await vi.advanceTimersByTimeAsync(29_999);
    expect(t.contentState()).toBe('loading');
    await vi.advanceTimersByTimeAsync(1);
    expect(t.contentState()).toBe('onboarding');
    expect(get(t.service.state)).toMatchObject({
      failureCount: 0,
      invalidPassword: false,
      lockoutMessage: null,
    });
  });

  it('resets the count on success and loads the vault and the stored sync configuration', async () => {
    const t = setUp(await storedVault());
    await t.user.load();
    await t.service.unlockVault(WRONG);
    await t.service.unlockVault(WRONG);
    expect(await t.service.unlockVault(GOOD, 'pets')).toBe(true);
    expect(get(t.service.state).failureCount).toBe(0);
    expect(t.tokens.records()).toEqual([{ id: 'a' }]);
    expect(get(t.syncConfig).clientId).toBe('01j0000000000000000000abcd');
    // Nothing changed, so the only write is the user record holding the hint alone.
    expect(t.writes).toEqual(['user_config']);
  });

  it('refuses an unreadable vault file as damaged data and writes nothing', async () => {
    const t = setUp({ ...(await storedVault()), secrets: '{broken' });
    expect(await t.service.unlockVault(GOOD)).toBe(false);
    expect(get(t.service.state).dataDamaged).toBe(true);
    expect(t.writes).toEqual([]);
    expect(get(t.user).password).toBe('');
    expect(t.contentState()).toBe('onboarding');
  });

  it('does not write a new witness for a password an existing vault refuses', async () => {
    const { encrypt: _witness, ...files } = await storedVault();
    const t = setUp(files);
    expect(await t.service.unlockVault(WRONG)).toBe(false);
    expect(t.writes).toEqual([]);
    expect(await t.service.unlockVault(GOOD)).toBe(true);
    expect(t.writes).toContain('encrypt');
  });
});

describe('opening the list', () => {
  it('prepares the list once the vault is loaded, before the user record is cleared and the list opens', async () => {
    const steps: string[] = [];
    const t = setUp(await storedVault(), {
      prepareList: () => steps.push(`prepare: ${t.tokens.records().length} record, writes [${t.writes}]`),
      navigate: (path) => steps.push(`navigate ${path}, writes [${t.writes}]`),
    });
    await t.user.load();
    expect(await t.service.unlockVault(GOOD, 'pets')).toBe(true);
    expect(steps).toEqual(['prepare: 1 record, writes []', 'navigate /, writes [user_config]']);
  });

  it('opens the list all the same when preparing it throws', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const t = setUp(await storedVault(), {
      prepareList: () => {
        throw new TypeError('no window');
      },
    });
    await t.user.load();
    expect(await t.service.unlockVault(GOOD, 'pets')).toBe(true);
    expect(t.navigate).toHaveBeenCalledWith('/');
    expect(t.contentState()).toBe('ready');
    expect(t.tokens.records()).toHaveLength(1);
    error.mockRestore();
  });
});

describe('damaged data behind the right password', () => {
  /** The stored files with the vault sealed under another password: its envelope does not open. */
  async function withForeignVault() {
    const files = await storedVault();
    const other = setUp();
    other.user.set({ password: 'another long password', passwordHint: '' });
    await other.storage.setKey('secrets', { config: [{ id: 'a' }], __decrypted: {} });
    return { ...files, secrets: other.files.get('secrets') ?? '' };
  }

  it.each([
    ['a vault whose envelope does not open', withForeignVault],
    ['a vault without a record list', async () => ({ ...(await storedVault()), secrets: '{"config":5}' })],
    [
      'a damaged witness beside a damaged vault',
      async () => ({ ...(await storedVault()), encrypt: 'null', secrets: '{broken' }),
    ],
    [
      'a damaged witness without a vault',
      async () => {
        const { secrets: _vault, ...files } = await storedVault();
        return { ...files, encrypt: '{not json' };
      },
    ],
  ])('shows %s as damaged data, not as a wrong password', async (_name, files) => {
    const t = setUp(await files());
    expect(await t.service.unlockVault(GOOD)).toBe(false);
    expect(get(t.service.state)).toMatchObject({
      dataDamaged: true,
      invalidPassword: false,
      failureCount: 0,
    });
    expect(t.writes).toEqual([]);
  });

  /** The stored files with the envelopes of `keys` naming an encryption format of a later version. */
  async function laterFormat(keys: string[]) {
    const files = await storedVault();
    for (const key of keys) {
      const record = JSON.parse(files[key]);
      const envelope = JSON.parse(record.__encrypted);
      envelope.encryptionConfig.format = 5;
      files[key] = JSON.stringify({ ...record, __encrypted: JSON.stringify(envelope) });
    }
    return files;
  }

  it.each([
    ['only the vault', ['secrets']],
    ['the witness and the vault', ['encrypt', 'secrets']],
  ])('%s in an encryption format this version cannot read: the prompt says so', async (_name, keys) => {
    const t = setUp(await laterFormat(keys));
    expect(await t.service.unlockVault(GOOD)).toBe(false);
    expect(get(t.service.state)).toMatchObject({
      dataDamaged: true,
      damagedText: 'io.encryptionFormatError',
      invalidPassword: false,
    });
    expect(t.writes).toEqual([]);
  });

  it('an unreadable storage folder is damaged data, never a first run', async () => {
    const t = setUp(await storedVault());
    t.sealed.value = true;
    expect(await t.service.unlockVault(GOOD, 'pets')).toBe(false);
    expect(get(t.service.state).dataDamaged).toBe(true);
    expect(t.writes).toEqual([]);
    t.sealed.value = false;
    expect(await t.service.unlockVault(GOOD)).toBe(true);
  });
});

describe('a damaged witness: the vault decides', () => {
  /** A witness that decrypts with the password but holds no known text. */
  async function witnessless() {
    const maker = setUp();
    maker.user.set({ password: GOOD, passwordHint: '' });
    await maker.storage.setKey('encrypt', { __decrypted: { other: 1 } });
    return maker.files.get('encrypt') ?? '';
  }

  it.each([
    ['an unreadable witness file', () => Promise.resolve('{not json')],
    ['a witness that reads as nothing', () => Promise.resolve('null')],
    ['a witness without its member', witnessless],
  ])('%s: the password the vault opens with unlocks and writes the witness again', async (_name, witness) => {
    const files = { ...(await storedVault()), encrypt: await witness() };
    const t = setUp(files);
    expect(await t.service.unlockVault(WRONG)).toBe(false);
    expect(get(t.service.state)).toMatchObject({
      invalidPassword: true,
      dataDamaged: false,
      failureCount: 1,
    });
    expect(t.writes).toEqual([]);
    expect(await t.service.unlockVault(GOOD)).toBe(true);
    expect(t.tokens.records()).toEqual([{ id: 'a' }]);
    expect(t.writes).toContain('encrypt');
    expect(get(t.service.state)).toMatchObject({ dataDamaged: false, failureCount: 0 });
    // The witness written again is the one the next unlock checks.
    t.service.destroy();
    const next = setUp(Object.fromEntries(t.files));
    expect(await next.service.unlockVault(GOOD)).toBe(true);
    expect(next.writes).not.toContain('encrypt');
  });
});

describe('a missing token file beside the witness', () => {
  async function withoutVault() {
    const { secrets: _vault, ...files } = await storedVault();
    return files;
  }

  it('tells the user and writes nothing until they choose to go on', async () => {
    const t = setUp(await withoutVault());
    expect(await t.service.unlockVault(GOOD, 'pets')).toBe(false);
    expect(get(t.service.state)).toMatchObject({
      vaultMissing: true,
      dataDamaged: false,
      invalidPassword: false,
    });
    expect(t.writes).toEqual([]);
    expect(get(t.user).password).toBe('');
    expect(t.contentState()).toBe('onboarding');
    // A wrong password does not get as far.
    expect(await t.service.unlockVault(WRONG, null, { startEmpty: true })).toBe(false);
    expect(get(t.service.state)).toMatchObject({ vaultMissing: false, invalidPassword: true });
    expect(t.writes).toEqual([]);
  });

  it('opens an empty vault and stores it once the user goes on', async () => {
    const t = setUp(await withoutVault());
    await t.service.unlockVault(GOOD);
    expect(await t.service.unlockVault(GOOD, null, { startEmpty: true })).toBe(true);
    expect(get(t.service.state).vaultMissing).toBe(false);
    expect(t.writes).toContain('secrets');
    expect(t.contentState()).toBe('ready');
    t.service.destroy();
    const next = setUp(Object.fromEntries(t.files));
    expect(await next.service.unlockVault(GOOD)).toBe(true);
  });

  it('a token file put back meanwhile is opened, not replaced', async () => {
    const stored = await storedVault();
    const t = setUp(await withoutVault());
    await t.service.unlockVault(GOOD);
    t.files.set('secrets', stored.secrets);
    expect(await t.service.unlockVault(GOOD)).toBe(true);
    expect(t.tokens.records()).toEqual([{ id: 'a' }]);
    expect(t.writes).not.toContain('secrets');
  });
});

describe('damaged synchronisation configuration', () => {
  async function withConfig(text: string) {
    return { ...(await storedVault()), sync_config: text };
  }

  it.each([
    ['cut JSON', '{"enabled":true,"clientId":"01j'],
    ['garbage', 'garbage'],
    ['the wrong format', '[1,2,3]'],
    ['no secret part', '{"enabled":true,"clientId":"keep-me"}'],
  ])('keeps %s untouched, runs with sync off and says so once', async (_name, text) => {
    const t = setUp(await withConfig(text));
    expect(await t.service.unlockVault(GOOD)).toBe(true);
    expect(get(t.syncConfig)).toMatchObject({ enabled: false });
    expect(t.syncConfig.isDamaged()).toBe(true);
    // Every later write of the configuration (the token store's after each change) is refused.
    expect((await t.syncConfig.save()).ok).toBe(false);
    expect(t.files.get('sync_config')).toBe(text);
    expect(t.toastStore.add).toHaveBeenCalledWith({
      message: 'sync.configDamaged',
      classes: 'qv-pill qv-pill-warning',
    });
    const locked = t.service.forcedLogout();
    await vi.advanceTimersByTimeAsync(100);
    await locked;
    await t.service.unlockVault(GOOD);
    expect(t.toastStore.add).toHaveBeenCalledTimes(1);
  });

  it('keeps a configuration written under another password untouched', async () => {
    const other = setUp();
    other.user.set({ password: 'another long password', passwordHint: '' });
    await other.storage.setKey('sync_config', { clientId: 'kept', __decrypted: { apiKey: 'k' } });
    const text = other.files.get('sync_config') ?? '';
    const t = setUp(await withConfig(text));
    expect(await t.service.unlockVault(GOOD)).toBe(true);
    expect((await t.syncConfig.save()).ok).toBe(false);
    expect(t.files.get('sync_config')).toBe(text);
  });
});

describe('lock', () => {
  it('a refused attempt leaves no derived key behind, and keeps the hint for the prompt', async () => {
    vi.useRealTimers();
    const t = setUp(await storedVault());
    await t.user.load();
    const { vaultLock } = await import('../session/vaultLock');
    t.lock.onLocked(() => vaultLock.lock());
    await derivePasswordKey(new TextEncoder().encode(GOOD), new Uint8Array(16).fill(2), 1000);
    expect(keyDerivationCache.size).toBeGreaterThan(0);
    expect(await t.service.unlockVault(WRONG)).toBe(false);
    expect(keyDerivationCache.size).toBe(0);
    expect(get(t.user)).toMatchObject({ password: '', passwordHint: 'pets' });
  });

  it('clears every holder of a secret: password, records, edited key, derived keys and codes', async () => {
    vi.useRealTimers();
    const t = setUp(await storedVault());
    await t.service.unlockVault(GOOD);
    t.editedKey.set({ id: 'a' });
    await derivePasswordKey(new TextEncoder().encode(GOOD), new Uint8Array(16).fill(1), 1000);
    expect(totpCode('GEZDGNBVGY3TQOJQ', 30, 0)).toMatch(/^\d{6}$/);
    // The page-wide holders (the derivation and code caches) follow the page's one lock.
    const { vaultLock } = await import('../session/vaultLock');
    t.lock.onLocked(() => vaultLock.lock());
    await t.service.forcedLogout();
    expect(get(t.user).password).toBe('');
    expect(t.tokens.isSetTokensConfig()).toBe(false);
    expect(get(t.editedKey)).toBeUndefined();
    expect(keyDerivationCache.size).toBe(0);
    expect(codeCacheSize()).toBe(0);
  });
});

describe('auto-lock', () => {
  async function unlocked(period: number) {
    const t = setUp(await storedVault());
    await t.preferences.setKey('appForcedLogoutPeriod', period);
    await t.service.unlockVault(GOOD);
    return t;
  }
  const isLocked = (t: Awaited<ReturnType<typeof unlocked>>) => t.contentState() !== 'ready';

  it('locks at the period, clears the secrets and stops sync work', async () => {
    const t = await unlocked(60_000);
    t.editedKey.set({ id: 'a' });
    await vi.advanceTimersByTimeAsync(59_000);
    expect(isLocked(t)).toBe(false);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(get(t.user)).toMatchObject({ password: '', passwordHint: '' });
    expect(t.tokens.isSetTokensConfig()).toBe(false);
    expect(t.tokens.records()).toEqual([]);
    expect(get(t.editedKey)).toBeUndefined();
    expect(t.syncManager.stopSync).toHaveBeenCalled();
    expect(get(t.syncConfig)).toMatchObject({ clientId: '', isRegistered: false });
    await vi.advanceTimersByTimeAsync(100);
    expect(t.contentState()).toBe('onboarding');
    expect(t.navigate).toHaveBeenLastCalledWith('/passwordprompt');
  });

  it('on the desktop, once the secrets are cleared, has the host start the page in a new web process', async () => {
    const order: string[] = [];
    const restartPage = vi.fn(async () => {
      order.push(`restart with password "${String(get(t.user).password)}"`);
      return null;
    });
    const t = setUp(await storedVault(), { platform: () => 'desktop', restartPage });
    await t.preferences.setKey('appForcedLogoutPeriod', 60_000);
    await t.service.unlockVault(GOOD);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(order).toEqual(['restart with password ""']);
    await vi.advanceTimersByTimeAsync(1_000);
    // The new page starts at the prompt: this one does not ask again.
    expect(t.navigate).not.toHaveBeenCalledWith('/passwordprompt');
  });

  it('on the desktop, asks for the password here when the host cannot start the page anew', async () => {
    const restartPage = vi.fn(async () => Promise.reject(new Error('Command webview.restartPage not found')));
    const t = setUp(await storedVault(), { platform: () => 'desktop', restartPage });
    await t.preferences.setKey('appForcedLogoutPeriod', 60_000);
    await t.service.unlockVault(GOOD);
    await vi.advanceTimersByTimeAsync(61_000);
    expect(restartPage).toHaveBeenCalledOnce();
    expect(t.navigate).toHaveBeenLastCalledWith('/passwordprompt');
  });

  it('moves with activity', async () => {
    const t = await unlocked(60_000);
    await vi.advanceTimersByTimeAsync(50_000);
    t.service.activity();
    await vi.advanceTimersByTimeAsync(50_000);
    expect(isLocked(t)).toBe(false);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(isLocked(t)).toBe(true);
  });

  it('never locks with -1', async () => {
    const t = await unlocked(-1);
    await vi.advanceTimersByTimeAsync(24 * 3600_000);
    expect(isLocked(t)).toBe(false);
  });

  it('locks after a simulated sleep, when timers did not fire, on the next check or on resume', async () => {
    for (const wake of ['tick', 'resume'] as const) {
      const t = await unlocked(600_000);
      await t.service.pause();
      // The machine sleeps for an hour: the clock jumps, no timer runs.
      vi.setSystemTime(Date.now() + 3600_000);
      if (wake === 'resume') {
        await t.service.resume();
      } else {
        await vi.advanceTimersByTimeAsync(1_000);
      }
      expect(get(t.user).password).toBe('');
      t.service.destroy();
    }
  });

  it('stays on the placeholder when locked while hidden and asks for the password on resume', async () => {
    const t = await unlocked(60_000);
    await t.service.pause();
    await vi.advanceTimersByTimeAsync(60_000);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(t.contentState()).toBe('booting');
    const resumed = t.service.resume();
    await vi.advanceTimersByTimeAsync(100);
    await resumed;
    expect(t.contentState()).toBe('onboarding');
    expect(t.navigate).toHaveBeenLastCalledWith('/passwordprompt');
  });

  it('leaves a prompt already on screen when the page is shown again', async () => {
    const t = setUp();
    expect(await t.service.biometricUnlock()).toBe(false);
    expect(t.contentState()).toBe('onboarding');
    const states: string[] = [];
    const unsubscribe = t.appState.subscribe((state) => states.push(state.contentState));
    await t.service.pause();
    const resumed = t.service.resume();
    await vi.advanceTimersByTimeAsync(1_000);
    await resumed;
    unsubscribe();
    expect(new Set(states)).toEqual(new Set(['onboarding']));
  });

  it('clears the search text after its period without activity', async () => {
    const t = await unlocked(600_000);
    t.searchTerm.set('git');
    t.service.activity();
    await vi.advanceTimersByTimeAsync(59_999);
    expect(get(t.searchTerm)).toBe('git');
    await vi.advanceTimersByTimeAsync(1);
    expect(get(t.searchTerm)).toBe('');
  });
});
