// The unlock through the real storage service, cryptography, token store and synchronisation configuration:
// what it derives, and what the opened list does not wait for.
import { get, writable } from 'svelte/store';
import { afterEach, expect, it, vi } from 'vitest';
import { appConfig, newDefaultToken, OP_CREATED } from '../config/appConfig';
import { derivationPool } from '../crypto/derivationPool';
import { keyDerivationCache } from '../crypto/index';
import { createUnavailableBiometrics } from '../device/biometrics';
import { CHANGE_JOURNAL_KEY } from '../password/changeJournal';
import { createVaultLock } from '../session/vaultLock';
import { createLocalSecureStore, KeychainStorageDriver, StorageService } from '../storage/index';
import { createUiState, createUserPreferences, createUserStore } from '../stores/index';
import { createSyncConfigStoreInstance } from '../sync/syncConfigStore';
import { indexBrandCatalogue, TokensStore } from '../tokens/index';
import { vaultCandidateCrypto } from './candidateCrypto';
import { createUnlockService } from './unlockService';

const PASSWORD = 'correct horse battery';

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
  keyDerivationCache.clear();
});

/**
 * One page's services over the same web storage; the reads of a key can be held (`hold` answers the release).
 * `onCatalogue` hears when the brand catalogue starts loading.
 */
async function openPage(onCatalogue: () => void = () => undefined) {
  const secure = createLocalSecureStore(localStorage);
  const gates = new Map<string, Promise<void>>();
  const hold = (key: string) => {
    let release = () => undefined as void;
    gates.set(key, new Promise<void>((resolve) => (release = resolve)));
    return release;
  };
  const reads = new Map<string, number>();
  const storage = new StorageService(
    new KeychainStorageDriver({
      ...secure,
      get: async (key) => {
        reads.set(key, (reads.get(key) ?? 0) + 1);
        await gates.get(key);
        return secure.get(key);
      },
    }),
  );
  await storage.init(appConfig.storageKeyPrefix);
  const lock = createVaultLock();
  const user = createUserStore(() => storage, lock);
  storage.setUserStore(user);
  const syncConfig = createSyncConfigStoreInstance(() => storage);
  const syncer = { syncDown: async () => false as const, syncUp: async () => false as const };
  const tokens = new TokensStore(storage, syncer, syncConfig, {
    loadCatalogue: async () => {
      onCatalogue();
      return indexBrandCatalogue({});
    },
    lock,
  });
  const navigate = vi.fn();
  const syncManager = { startSync: vi.fn(async () => {}), stopSync: vi.fn(async () => {}) };
  const service = createUnlockService({
    appConfig,
    platform: () => 'web',
    storage,
    crypto: vaultCandidateCrypto,
    user,
    preferences: createUserPreferences(() => ({
      get: async () => null,
      set: async () => {},
      clear: async () => {},
    })) as never,
    tokens,
    syncConfig,
    syncManager: () => syncManager as never,
    appState: createUiState() as never,
    isLoggedIn: writable(false),
    biometrics: writable({ info: null, available: false, inProgress: false }),
    biometricService: createUnavailableBiometrics(),
    searchTerm: writable(''),
    lock,
    toastStore: { add: () => {} },
    navigate,
    translate: (key) => key,
  });
  return { storage, tokens, syncConfig, service, navigate, syncManager, hold, reads };
}

function record(name: string) {
  const token = newDefaultToken();
  Object.assign(token, { id: crypto.randomUUID(), lastOp: OP_CREATED, cts: 1, mts: 1 });
  token.__decrypted = {
    name,
    key: 'GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ',
    group: 'default',
    icon: '',
    iconName: '',
  };
  return token;
}

/** A vault holding one record, written by an earlier page (its derivations are cached until cleared). */
async function storeVaultWith(name: string) {
  const earlier = await openPage();
  expect(await earlier.service.unlockVault(PASSWORD, null)).toBe(true);
  expect((await earlier.tokens.addTokenConfig(record(name))).ok).toBe(true);
  earlier.service.destroy();
}

/** A reload of a page over the vault an earlier page left with one record: nothing derived yet. */
async function reloadedPage(onCatalogue?: () => void) {
  await storeVaultWith('Alpha');
  keyDerivationCache.clear();
  return openPage(onCatalogue);
}

function countPbkdf2() {
  const spy = vi.spyOn(crypto.subtle, 'deriveBits');
  return () => spy.mock.calls.filter(([algorithm]) => (algorithm as Algorithm).name === 'PBKDF2').length;
}

it('derives once per stored file, opens the list before the synchronisation configuration is read, and holds changes until it is', async () => {
  const page = await reloadedPage();
  const derivations = countPbkdf2();
  const release = page.hold(appConfig.syncConfigStorageKey);
  const unlocking = page.service.unlockVault(PASSWORD, null);
  await vi.waitFor(() => expect(page.navigate).toHaveBeenCalledWith('/'), { timeout: 10000 });
  expect(page.tokens.getTokens().map((token) => token.__decrypted?.name)).toEqual(['Alpha']);
  expect(page.syncManager.startSync).not.toHaveBeenCalled();

  // A change asked for now waits: it marks the configuration, which must not be written over with defaults.
  const adding = page.tokens.addTokenConfig(record('Beta'));
  await new Promise((resolve) => setTimeout(resolve, 50));
  expect(page.tokens.getTokensCount()).toBe(1);
  release();
  expect(await unlocking).toBe(true);
  expect(page.syncManager.startSync).toHaveBeenCalledOnce();
  // Witness, vault (derived while the witness was checked, not a second time for its load) and configuration.
  expect(derivations()).toBe(3);

  expect((await adding).ok).toBe(true);
  // The add wrote the vault; the configuration already said "unsent" and was not written again.
  expect(derivations()).toBe(4);
  const stored = await page.storage.getKey<{ clientId: string }>(appConfig.syncConfigStorageKey, null);
  expect(stored.ok && stored.value?.clientId).toBe(get(page.syncConfig).clientId);
  page.service.destroy();
}, 30000);

it('starts both derivations of an unlock before the brand catalogue is read', async () => {
  // Handed to the pool, which runs them in workers (here, without workers, on the page's own crypto).
  const handedOver = vi.spyOn(derivationPool, 'derive');
  let handedBeforeCatalogue: number | null = null;
  const page = await reloadedPage(() => (handedBeforeCatalogue ??= handedOver.mock.calls.length));
  // The earlier page's derivations do not count.
  handedOver.mockClear();
  expect(await page.service.unlockVault(PASSWORD, null)).toBe(true);
  // Witness and vault: reading and indexing the catalogue on the page would otherwise hold the second one back.
  expect(handedBeforeCatalogue).toBe(2);
  page.service.destroy();
}, 30000);

it("hands the vault's derivation over before the vault's text is parsed", async () => {
  const page = await reloadedPage();
  const handedOver = vi.spyOn(derivationPool, 'derive');
  const parse = JSON.parse;
  let handedWhenParsed: number | null = null;
  vi.spyOn(JSON, 'parse').mockImplementation((text, reviver) => {
    if (handedWhenParsed === null && typeof text === 'string' && text.startsWith('{"format":4')) {
      handedWhenParsed = handedOver.mock.calls.length;
    }
    return parse(text, reviver);
  });
  expect(await page.service.unlockVault(PASSWORD, null)).toBe(true);
  // Witness and vault: a large vault takes a while to parse, and its key needs only the configuration at its end.
  expect(handedWhenParsed).toBe(2);
  expect(page.tokens.getTokens().map((token) => token.__decrypted?.name)).toEqual(['Alpha']);
  page.service.destroy();
}, 30000);

it('reads the stored vault once for its key and its list, afresh on each attempt', async () => {
  const page = await reloadedPage();
  expect(await page.service.unlockVault('not the password', null)).toBe(false);
  // Changed meanwhile by another page of the same storage.
  await storeVaultWith('Beta');

  page.reads.clear();
  expect(await page.service.unlockVault(PASSWORD, null)).toBe(true);
  expect(page.tokens.getTokens().map((token) => token.__decrypted?.name)).toEqual(['Alpha', 'Beta']);
  expect(page.reads.get(appConfig.storageKey)).toBe(1);
  page.service.destroy();
}, 30000);

it('derives while an interrupted password change is looked for', async () => {
  const page = await reloadedPage();
  const handedOver = vi.spyOn(derivationPool, 'derive');
  const releaseJournal = page.hold(CHANGE_JOURNAL_KEY);
  const unlocking = page.service.unlockVault(PASSWORD, null);
  // Witness and vault, neither waiting for the journal's read (a round trip each on the desktop).
  await vi.waitFor(() => expect(handedOver).toHaveBeenCalledTimes(2), { timeout: 10000 });
  expect(page.navigate).not.toHaveBeenCalled();

  releaseJournal();
  expect(await unlocking).toBe(true);
  expect(page.tokens.getTokens().map((token) => token.__decrypted?.name)).toEqual(['Alpha']);
  page.service.destroy();
}, 30000);
