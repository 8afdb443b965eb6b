import { get, writable, type Writable } from 'svelte/store';
import { ulid } from 'ulid';
import type { AppConstants, Platform } from '../config/appConfig';
import type { BiometricAuthService, BiometricsState } from '../device/biometrics';
import { passwordAttempts, type PasswordAttempts } from '../session/passwordAttempts';
import { vaultLock, type VaultLock } from '../session/vaultLock';
import { OK_TOAST, WARNING_TOAST, type ToastSink } from '../stores/toastQueue';
import type { SyncManagerControl } from '../sync/syncManager';
import type { StorageResult } from '../storage/storageResult';
import type { SyncConfigStore } from '../sync/syncConfigStore';
import type { UiStateFields } from './appBarTable';
import { createPasswordRecovery, type RecoveryOutcome } from './passwordRecovery';
import { createSessionTimers } from './sessionTimers';
import type { PreferencesLike, StorageLike, TokensLike, UserStoreLike } from './types';
import { trailingMember } from '../storage/trailingMember';
import { readPresence } from './vaultPresence';
import { checkWitness, decryptWithCandidate, type CandidateCrypto } from './witness';

export interface UnlockState {
  invalidPassword: boolean;
  failureCount: number;
  lockoutMessage: string | null;
  /** Stored files exist but cannot be read: no password may open (or overwrite) them. */
  dataDamaged: boolean;
  /** What the prompt says about damaged data: its language-table key. */
  damagedText: string;
  /**
   * The password opened the witness, but the token file is not there: nothing is written until the user chooses
   * to go on with an empty list (it may yet be put back).
   */
  vaultMissing: boolean;
}

export interface UnlockOptions {
  /** The user chose to go on although the token file is missing: an empty one is started. */
  startEmpty?: boolean;
}

type Config = Pick<
  AppConstants,
  | 'witnessStorageKey'
  | 'witnessValue'
  | 'storageKey'
  | 'syncConfigStorageKey'
  | 'passwordFailMaxCount'
  | 'passwordTooManyFailsDelay'
  | 'passwordMinLength'
  | 'userStorageKey'
>;

export interface UnlockDeps {
  appConfig: Config;
  platform: () => Platform;
  storage: StorageLike;
  crypto: CandidateCrypto;
  user: UserStoreLike;
  preferences: PreferencesLike;
  tokens: TokensLike;
  syncConfig: SyncConfigStore;
  syncManager: () => SyncManagerControl | undefined;
  appState: Writable<UiStateFields>;
  isLoggedIn: Writable<boolean>;
  biometrics: Writable<BiometricsState>;
  biometricService: BiometricAuthService;
  searchTerm: Writable<string>;
  toastStore: ToastSink;
  /** The `locked` event: every holder of a secret clears itself on it. */
  lock?: VaultLock;
  /** Wrong passwords in a row, counted with those typed anywhere else (a password change). */
  attempts?: PasswordAttempts;
  navigate: (path: string) => void;
  translate: (key: string) => string;
  /**
   * Desktop: has the host end this page's web process and load the page in a new one, so no copy of the password
   * or of a key that the old process held stays in memory.
   */
  restartPage?: () => Promise<unknown>;
  /**
   * Prepares the list's first screen just before the list opens (its order, the images it shows): what it reads
   * goes out beside the last step's own read.
   */
  prepareList?: () => void;
  newClientId?: () => string;
  now?: () => number;
  random?: () => number;
}

const encoder = new TextEncoder();
const DAMAGED_TEXT = 'passwordPrompt.dataDamaged';
const FORMAT_TEXT = 'io.encryptionFormatError';
const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** A step's "under way" moment: `fire` settles `done`; later calls change nothing. */
function signal(): { done: Promise<void>; fire: () => void } {
  let fire = () => undefined as void;
  const done = new Promise<void>((resolve) => (fire = resolve));
  return { done, fire };
}

export function createUnlockService(deps: UnlockDeps) {
  const { appConfig, storage, user, preferences, tokens, syncConfig, appState, isLoggedIn, biometrics } =
    deps;
  const state = writable<UnlockState>({
    invalidPassword: false,
    failureCount: 0,
    lockoutMessage: null,
    dataDamaged: false,
    damagedText: DAMAGED_TEXT,
    vaultMissing: false,
  });
  const patch = (fields: Partial<UnlockState>) => state.update((value) => ({ ...value, ...fields }));
  const setContentState = (contentState: UiStateFields['contentState']) =>
    appState.update((value) => Object.assign(value, { contentState }));
  const setPassword = (password: Uint8Array | string) => user.update((value) => ({ ...value, password }));
  const lock = deps.lock ?? vaultLock;
  const attempts = deps.attempts ?? passwordAttempts;
  const recovery = createPasswordRecovery({ storage, crypto: deps.crypto, appConfig });
  let paused = false;
  let lockoutTimer: ReturnType<typeof setTimeout> | undefined;
  // A damaged synchronisation configuration is reported once, not at every unlock.
  let reportedDamagedSyncConfig = false;

  const timers = createSessionTimers({
    isLoggedIn: () => get(isLoggedIn),
    autoLockPeriod: () => get(preferences).appForcedLogoutPeriod,
    searchClearPeriod: () => get(preferences).clearSearchFieldPeriod,
    onAutoLock: () => void lockWhenFree(),
    onSearchClear: () => deps.searchTerm.set(''),
    now: deps.now,
  });

  /** The stored form of a key, or null when it is absent or cannot be read. */
  async function readRaw(key: string): Promise<unknown> {
    const read = await storage.getKey(key, null, true, false);
    return read.ok ? read.value : null;
  }

  /**
   * Tests the typed password against what is stored; nothing is written and the user store is untouched.
   * `underWay` is called once the check's derivation has been handed to the derivation pool (which happens before
   * the check's first wait); the caller calls it as well when the check ends.
   */
  async function checkCandidate(
    candidate: Uint8Array,
    underWay: () => void,
  ): Promise<'match' | 'mismatch' | 'damaged' | 'unreadableFormat' | 'firstRun' | 'vaultOpened'> {
    // Read without asking first whether it is there: it is at every unlock but the first, and on the desktop the
    // question would be one more round trip before the derivation starts.
    const witness = await readRaw(appConfig.witnessStorageKey);
    if (witness) {
      const checked = checkWitness(deps.crypto, witness, candidate, appConfig.witnessValue);
      underWay();
      const result = await checked;
      // A damaged witness (or one a later version wrote) proves nothing either way: the vault decides.
      return result === 'damaged' || result === 'unreadableFormat' ? openVault(candidate, underWay) : result;
    }
    const presence = await readPresence(storage, appConfig);
    if (presence === 'unknown') {
      return 'damaged';
    }
    if (presence === 'nothing') {
      return 'firstRun';
    }
    // A witness that is there but reads as nothing, or none beside a vault: the vault decides, and a new witness
    // is never written for a password the vault refuses.
    return openVault(candidate, underWay);
  }

  /** Opens the stored vault's own part with the password: only a vault that is there can prove it. */
  async function openVault(
    candidate: Uint8Array,
    underWay: () => void,
  ): Promise<'mismatch' | 'damaged' | 'unreadableFormat' | 'vaultOpened'> {
    const vault = await readRaw(appConfig.storageKey);
    if (!vault) {
      return 'damaged';
    }
    const decrypted = decryptWithCandidate(deps.crypto, vault, candidate);
    underWay();
    const { result } = await decrypted;
    return result === 'match' ? 'vaultOpened' : result;
  }

  /**
   * Derives, into the derivation cache, the key the stored vault needs with this password; never fails.
   * `underWay` is called once the derivation has been handed to the derivation pool, or when there is none.
   */
  async function prepareVaultKey(candidate: Uint8Array, underWay: () => void): Promise<void> {
    const prepare = deps.crypto.preparePasswordKey;
    try {
      if (!prepare) {
        return;
      }
      const derivations: Promise<void>[] = [];
      const start = (config: unknown) => {
        derivations.push(prepare(new Uint8Array(candidate), config).catch(() => undefined));
        underWay();
      };
      // Kept for the load that follows: a large vault is then read and parsed once. Its configuration comes
      // after the record list: found at the text's end, its derivation runs while the list is parsed. The parsed
      // one is prepared as well; when it is the same, that joins the derivation under way.
      const read = await storage.readKept(appConfig.storageKey, (text) => {
        const config = trailingMember(text, '__encryptionConfig');
        if (config) {
          start(config);
        }
      });
      const vault = (read.ok ? read.value : null) as { __encryptionConfig?: unknown } | null;
      if (vault?.__encryptionConfig) {
        start(vault.__encryptionConfig);
      }
      await Promise.all(derivations);
    } catch {
      // The vault's own load finds out and reports what is wrong with it.
    } finally {
      underWay();
    }
  }

  function startLockout(duration: number) {
    patch({ lockoutMessage: 'passwordPrompt.tooManyAttempts' });
    setContentState('loading');
    lockoutTimer = setTimeout(() => {
      lockoutTimer = undefined;
      attempts.recordSuccess();
      patch({ failureCount: 0, invalidPassword: false, lockoutMessage: null });
      setContentState('onboarding');
    }, duration);
  }

  function countFailure() {
    const startsLockout = attempts.recordFailure();
    patch({ invalidPassword: true, failureCount: attempts.failures() });
    if (startsLockout) {
      startLockout(appConfig.passwordTooManyFailsDelay);
    }
  }

  const RECOVERY_TOASTS: Partial<Record<RecoveryOutcome, string>> = {
    rolledBack: 'password.changeUndone',
  };

  /**
   * A refused attempt leaves nothing behind: the vault stays locked, so every holder clears itself (the keys derived
   * while checking the password included). The hint stays for the prompt.
   */
  function refuse(fields: Partial<UnlockState>): false {
    lock.lock();
    patch(fields);
    setContentState('onboarding');
    return false;
  }

  /** Refuses as damaged data, saying so with `text` (a language-table key). */
  function refuseDamaged(text = DAMAGED_TEXT): false {
    return refuse({ dataDamaged: true, damagedText: text });
  }

  async function loadSyncConfig() {
    try {
      const loaded = await syncConfig.load(() => (deps.newClientId ?? ulid)().toLowerCase());
      if (loaded === 'damaged' && !reportedDamagedSyncConfig) {
        reportedDamagedSyncConfig = true;
        deps.toastStore.add({ message: deps.translate('sync.configDamaged'), classes: WARNING_TOAST });
      }
      syncConfig.update((value) => Object.assign(value, { isRegistered: false }));
      const manager = deps.syncManager();
      manager
        ?.startSync()
        .catch((error: unknown) => console.error('Error getting sync id, disabling sync', error));
    } catch (error) {
      console.error('Error getting sync id, disabling sync', error);
      syncConfig.update((value) => Object.assign(value, { enabled: false, isErrorState: false }));
    }
  }

  async function finishUnlock(
    hint: string | null,
    recovered: RecoveryOutcome,
    syncConfigStored: Promise<StorageResult<boolean>>,
    storeEmptyVault: boolean,
  ): Promise<boolean> {
    isLoggedIn.set(true);
    timers.start();
    // The list opens while a stored configuration loads, so that its key derivation does not come on top of
    // the vault's. Changes to the tokens mark the configuration: they wait until it is there. A configuration
    // made now (the first unlock) is written before the list opens, so that quitting at once still keeps it.
    const stored = await syncConfigStored;
    const syncLoaded = loadSyncConfig();
    // Started before the store waits for the configuration: the vault's write overlaps the configuration's, and
    // the configuration is written only once the load under way has ended.
    const emptyVaultStored = storeEmptyVault ? tokens.saveToStorage(false) : null;
    tokens.waitFor?.(syncLoaded);
    // After an interrupted password change, or when the configuration is made now, it is there before the
    // list opens.
    if (recovered !== 'none' || !stored.ok || !stored.value) {
      await syncLoaded;
    }
    // From now on the witness has its token file beside it, so one missing later is news to tell.
    const emptySaved = await emptyVaultStored;
    if (emptySaved && !emptySaved.ok) {
      console.error('Unlock: the empty token file was not written', emptySaved.detail);
    }
    // The witness and the vault opened: copies an interrupted password change left are no longer needed, unless
    // the synchronisation configuration could not be read (a copy may be the readable one).
    if (recovered !== 'none' && !syncConfig.isDamaged()) {
      await recovery.afterUnlock();
    }
    const recoveryToast = RECOVERY_TOASTS[recovered];
    if (recoveryToast) {
      deps.toastStore.add({ message: deps.translate(recoveryToast), classes: WARNING_TOAST });
    }
    const opened = await openList(hint);
    await syncLoaded;
    return opened;
  }

  async function openList(hint: string | null): Promise<boolean> {
    if (hint !== null && hint !== get(user).passwordHint) {
      user.update((value) => ({ ...value, passwordHint: hint }));
      await user.storeHint(hint);
    }
    const prefs = get(preferences);
    const offersBiometrics =
      get(biometrics).available && deps.platform() !== 'desktop' && !prefs.biometricsEnabled;
    if (offersBiometrics && !prefs.biometricsSuggested) {
      await preferences.setKey('biometricsSuggested', true);
      setContentState('onboarding');
      deps.navigate('/onboarding/biometrics');
      return true;
    }
    if (offersBiometrics && Math.floor((deps.random ?? Math.random)() * 100) === 1) {
      deps.toastStore.add({ message: deps.translate('biometrics.suggest'), classes: OK_TOAST });
    }
    try {
      deps.prepareList?.();
    } catch (error) {
      // Only a head start for the list's first frame: the list opens all the same and reads for itself.
      console.error('Unlock: the list could not be prepared', error);
    }
    if (!get(biometrics).available || !prefs.biometricsEnabled || deps.platform() === 'desktop') {
      await user.delete(false);
    }
    setContentState('ready');
    deps.navigate('/');
    return true;
  }

  /**
   * Checks the typed password against the witness and derives, beside it, the vault's key; neither writes anything.
   * Each long piece of work on this thread waits until the derivation before it is under way in a worker: the
   * witness (a small file) first, then the vault (reading and parsing it takes tens of milliseconds at a thousand
   * tokens), then what the list needs ready (brand catalogue, collator).
   */
  function startCheck(candidate: Uint8Array) {
    const witnessUnderWay = signal();
    const vaultKeyUnderWay = signal();
    const verdict = checkCandidate(candidate, witnessUnderWay.fire);
    verdict.then(witnessUnderWay.fire, witnessUnderWay.fire);
    const vaultKey = witnessUnderWay.done.then(() => prepareVaultKey(candidate, vaultKeyUnderWay.fire));
    void vaultKeyUnderWay.done.then(() => tokens.prepareForList?.());
    return { verdict, vaultKey };
  }

  async function attempt(password: string, hint: string | null, options: UnlockOptions): Promise<boolean> {
    if (lockoutTimer !== undefined) {
      return false;
    }
    if (attempts.isLockedOut()) {
      // Counted elsewhere (a password change): the prompt waits out the same lock-out.
      startLockout(attempts.lockoutRemaining());
      return false;
    }
    patch({ invalidPassword: false, vaultMissing: false });
    const candidate = encoder.encode(password);
    // An interrupted password change is looked for while the witness is checked: in the desktop host every read
    // is a round trip, and the derivations would otherwise wait for all of the recovery's. Only a change undone
    // now rewrites what the check read, and the check then starts again.
    const recovering = recovery.beforeUnlock(candidate);
    let check = startCheck(candidate);
    try {
      const recovered = await recovering;
      if (recovered === 'failed') {
        return refuseDamaged();
      }
      if (recovered === 'rolledBack') {
        await Promise.allSettled([check.verdict, check.vaultKey]);
        storage.forgetKept();
        check = startCheck(candidate);
      }
      const verdict = await check.verdict;
      if (verdict === 'damaged' || verdict === 'unreadableFormat') {
        return refuseDamaged(verdict === 'unreadableFormat' ? FORMAT_TEXT : DAMAGED_TEXT);
      }
      if (verdict === 'mismatch') {
        lock.lock();
        countFailure();
        return false;
      }
      if (verdict === 'firstRun' || verdict === 'vaultOpened') {
        if (verdict === 'firstRun' && password.length < appConfig.passwordMinLength) {
          return refuse({ invalidPassword: true });
        }
        setPassword(candidate);
        const written = await storage.setKey(appConfig.witnessStorageKey, {
          __decrypted: { witness: appConfig.witnessValue },
        });
        if (!written.ok) {
          return refuse({ invalidPassword: true });
        }
      } else {
        setPassword(candidate);
      }
      attempts.recordSuccess();
      patch({ failureCount: 0, dataDamaged: false });
      await check.vaultKey;
      // Asked beside the vault's load: whether the list waits for a configuration made now.
      const syncConfigStored = storage.hasKey(appConfig.syncConfigStorageKey);
      // Always load: after a lock the store holds nothing, and without a vault it starts an empty one.
      const loaded = await tokens.loadFromStorage();
      if (!loaded.ok) {
        // The password is right (the witness or the vault's own part opened with it): a vault that still does
        // not read is damaged (or written by a later version), and asking for another password would send the
        // user hunting for one.
        return refuseDamaged(loaded.textKey === FORMAT_TEXT ? FORMAT_TEXT : DAMAGED_TEXT);
      }
      if (verdict === 'match' && !loaded.stored && !options.startEmpty) {
        // The witness is there, the tokens are not: maybe moved or not yet restored. An empty vault saved now
        // would take their place.
        return refuse({ vaultMissing: true });
      }
      return finishUnlock(hint, recovered, syncConfigStored, !loaded.stored);
    } finally {
      // What the preparation kept for the vault's load goes once the attempt ends, loaded or refused.
      void check.vaultKey.then(() => storage.forgetKept());
    }
  }

  async function unlockVault(
    password: string,
    hint: string | null = null,
    options: UnlockOptions = {},
  ): Promise<boolean> {
    try {
      return await attempt(password, hint, options);
    } finally {
      biometrics.update((value) => ({ ...value, inProgress: false }));
    }
  }

  async function biometricUnlock(): Promise<boolean> {
    const stored = get(user).password;
    if (
      deps.platform() === 'desktop' ||
      !get(preferences).biometricsEnabled ||
      !stored ||
      !get(biometrics).available
    ) {
      setPassword('');
      setContentState('onboarding');
      return false;
    }
    if (paused) {
      return false;
    }
    biometrics.update((value) => ({ ...value, inProgress: true }));
    try {
      await deps.biometricService.authenticate({
        reason: deps.translate('biometrics.reason'),
        cancelTitle: deps.translate('biometrics.cancelTitle'),
        allowDeviceCredential: false,
        iosFallbackTitle: '',
        androidTitle: deps.translate('biometrics.androidTitle'),
        androidSubtitle: '',
        androidConfirmationRequired: false,
        androidBiometryStrength: 'strong',
      });
    } catch (error) {
      console.error('Biometric check failed', error);
      setPassword('');
      setContentState('onboarding');
      biometrics.update((value) => ({ ...value, inProgress: false }));
      return false;
    }
    const text = typeof stored === 'string' ? stored : new TextDecoder().decode(stored);
    const ok = await unlockVault(text, get(user).passwordHint);
    if (!ok) {
      patch({ invalidPassword: true });
    }
    setContentState(ok ? 'ready' : 'onboarding');
    return ok;
  }

  async function askAgain(): Promise<void> {
    await sleep(100);
    await user.load();
    let ok = false;
    try {
      ok = await biometricUnlock();
    } catch (error) {
      console.error('Biometric unlock failed', error);
    }
    if (ok) {
      deps.navigate('/');
      return;
    }
    setContentState('onboarding');
    deps.navigate('/passwordprompt');
  }

  /** The auto-lock waits for held work (a password change) to end; activity meanwhile starts its period again. */
  async function lockWhenFree(): Promise<void> {
    if (lock.isHeld()) {
      await lock.whenReleased();
      if (!timers.isDue()) {
        return;
      }
    }
    await forcedLogout();
  }

  /** Locks: every holder of a secret clears itself, and no synchronisation work goes on with the vault closed. */
  async function forcedLogout(): Promise<void> {
    isLoggedIn.set(false);
    // The stored hint comes back with the next `user.load`.
    user.update((value) => ({ ...value, passwordHint: '' }));
    // The synchronisation configuration forgets its client id, registration and access key on this event.
    lock.lock();
    timers.cancelAutoLock();
    void deps.syncManager()?.stopSync();
    setContentState('booting');
    if (deps.platform() === 'desktop' && deps.restartPage && (await restartedPage())) {
      return;
    }
    if (paused) {
      return;
    }
    await askAgain();
  }

  /** A save under way lands first; the new page then starts at the prompt as after a start. */
  async function restartedPage(): Promise<boolean> {
    try {
      await tokens.whileHeld?.(async () => undefined);
      await deps.restartPage?.();
      return true;
    } catch (error) {
      console.error(
        'Lock: the page could not be started anew',
        error instanceof Error ? error.name : typeof error,
      );
      return false;
    }
  }

  async function pause(): Promise<void> {
    paused = true;
    await deps.syncManager()?.stopSync();
  }

  async function resume(): Promise<void> {
    paused = false;
    if (timers.checkNow()) {
      return;
    }
    const password = get(user).password;
    const locked = !password || password.length === 0;
    // A prompt already on screen is asking: drawing it anew would throw away what is being typed into it.
    const asking = get(appState).contentState === 'onboarding';
    if (locked && !asking && !get(biometrics).inProgress && lockoutTimer === undefined) {
      setContentState('booting');
      await askAgain();
    }
    tokens.refresh();
    // A password change keeps synchronisation stopped until it has ended; it starts it again itself.
    await lock.whenReleased();
    if (get(syncConfig).enabled) {
      await deps.syncManager()?.startSync();
    }
  }

  return {
    state: { subscribe: state.subscribe },
    unlockVault,
    biometricUnlock,
    forcedLogout,
    pause,
    resume,
    activity: timers.activity,
    checkAutoLock: timers.checkNow,
    isPaused: () => paused,
    destroy() {
      timers.destroy();
      clearTimeout(lockoutTimer);
    },
  };
}

export type UnlockService = ReturnType<typeof createUnlockService>;
