import { get } from 'svelte/store';
import { hmacSha256Hex, randomBytes } from '../crypto/index';
import { isStorageFailure } from '../storage/index';
import { mergeTokenConfigs } from './merge';
import type { OperationQueue } from './operationQueue';
import { validateIncomingRecords } from './recordValidation';
import type { SyncDownAnswer, TokensSyncConfiguration } from './storeServices';
import type { TokensStore } from './tokensStore';
import { isVaultDocument, newVaultDocument, type VaultDocument } from './vaultDocument';

/** The store internals the two transfers work on; every vault step runs through the store's queue. */
export interface SyncHost {
  store: TokensStore;
  queue: OperationQueue;
  document(): VaultDocument;
  replaceDocument(document: VaultDocument): void;
  revision(): number;
  isSaved(): boolean;
  saveLocked(): Promise<boolean>;
  loadLocked(): Promise<boolean>;
}

interface SharedState {
  state?: unknown;
  sid?: unknown;
  received_at_ts?: unknown;
}

const PWD_CHANGE_BYTES = 12;

function configure(host: SyncHost, changes: Partial<TokensSyncConfiguration>): void {
  host.store.syncConfig.update((config) => ({ ...config, ...changes }));
}

function writeConfig(host: SyncHost): Promise<boolean> {
  const { store } = host;
  return store.storage.setKey(store.appConfig.syncConfigStorageKey, get(store.syncConfig));
}

function causeMessage(error: unknown): string | undefined {
  const cause = error instanceof Error ? (error.cause as { message?: unknown } | undefined) : undefined;
  return typeof cause?.message === 'string' ? cause.message : undefined;
}

/** Applies a downloaded vault: merged with the local records while those hold unsent changes. */
async function applyDownloadedState(host: SyncHost, state: unknown): Promise<boolean | null> {
  const { store } = host;
  let decrypted: unknown;
  try {
    decrypted = await store.storage.decryptFields(store.appConfig.storageKey, state, false);
  } catch {
    decrypted = undefined;
  }
  if (!isVaultDocument(decrypted)) {
    console.error('error.cannotDecryptSyncedDownState');
    return null;
  }
  const incoming = validateIncomingRecords(decrypted.config);
  return host.queue.run(async () => {
    // Read now, not when the answer arrived: a change made meanwhile must be merged, not overwritten.
    const records = get(store.syncConfig).isLocalStateDirty
      ? mergeTokenConfigs(store.appConfig, incoming, host.document().config).config
      : incoming;
    const signature = typeof decrypted.pwdChangeSig === 'string' ? decrypted.pwdChangeSig : '';
    const secret = decrypted.__decrypted;
    host.replaceDocument({
      ...newVaultDocument(),
      config: records,
      modified_at: Date.now(),
      __encrypted: decrypted.__encrypted,
      pwdChangeSig: signature,
      prevPwdChangeSig: signature,
      __decrypted: typeof secret === 'object' && secret !== null ? secret : {},
    });
    if (!(await host.saveLocked())) {
      return false;
    }
    return host.loadLocked();
  });
}

/** Fetches the shared state and takes it in; the client's answer, or false. */
export async function syncDownTokens(host: SyncHost, force: boolean): Promise<unknown> {
  const { store } = host;
  try {
    const answer: SyncDownAnswer | false = await store.syncer.syncDown(force);
    // Another transfer is running: nothing happened, so nothing changes.
    if (answer === false) {
      return false;
    }
    if (![200, 202, 204].includes(answer.status)) {
      configure(host, { isErrorState: true, lastError: 'error.cannotDecryptPwdChange' });
      await writeConfig(host);
      return false;
    }
    const content = (
      typeof answer.content === 'object' && answer.content !== null ? answer.content : {}
    ) as SharedState;
    if (content.state) {
      const applied = await applyDownloadedState(host, content.state);
      if (applied === null) {
        return false;
      }
      if (!applied) {
        configure(host, { isErrorState: true });
        await writeConfig(host);
        return false;
      }
      configure(host, {
        isErrorState: false,
        lastError: '',
        lastSharedStateSid: content.sid === undefined ? '' : String(content.sid),
        lastSharedStateTs: content.received_at_ts,
      });
      await writeConfig(host);
      return answer;
    }
    if (answer.status === 202 || answer.status === 204) {
      const hasRecords = host.document().config.length > 0;
      configure(host, {
        isErrorState: false,
        ...(answer.status === 202 && hasRecords ? { isLocalStateDirty: true } : {}),
      });
      await writeConfig(host);
      return answer;
    }
    return undefined;
  } catch (error) {
    console.error('Error syncing down');
    const message = causeMessage(error);
    configure(host, { isErrorState: true, ...(message ? { lastError: message } : {}) });
    await writeConfig(host);
    return false;
  }
}

interface UploadSnapshot {
  vault: VaultDocument;
  revision: number;
  hadPasswordChange: boolean;
}

/**
 * Reads the stored vault to upload. New password-change values are written into the vault before it is handed
 * over, so the signature that travels matches the envelope that travels with it.
 */
async function takeSnapshot(host: SyncHost): Promise<UploadSnapshot | null> {
  const { store } = host;
  const key = store.appConfig.storageKey;
  if (!host.isSaved()) {
    return null;
  }
  const stored = await store.storage.getKey<VaultDocument>(key, null);
  if (isStorageFailure(stored) || !isVaultDocument(stored)) {
    return null;
  }
  const revision = host.revision();
  const config = get(store.syncConfig);
  const secret = stored.__decrypted ?? {};
  if (secret.pwdChangeToken && !config.hasPasswordChange) {
    return { vault: stored, revision, hadPasswordChange: false };
  }
  const pwdChangeToken = randomBytes(PWD_CHANGE_BYTES);
  const pwdChangeSecret = randomBytes(PWD_CHANGE_BYTES);
  const signature = await hmacSha256Hex(JSON.stringify(pwdChangeToken), JSON.stringify(pwdChangeSecret));
  if (signature === null) {
    throw new Error('password-change signature failed');
  }
  const updated: VaultDocument = {
    ...stored,
    pwdChangeSig: signature,
    __decrypted: { ...secret, pwdChangeToken, pwdChangeSecret },
  };
  const encrypted = (await store.storage.encryptFields(key, updated)) as VaultDocument;
  if (!(await store.storage.setKey(key, encrypted, false))) {
    throw new Error('vault not written');
  }
  const document = host.document();
  document.pwdChangeSig = signature;
  document.__decrypted = { ...document.__decrypted, pwdChangeToken, pwdChangeSecret };
  return { vault: encrypted, revision, hadPasswordChange: config.hasPasswordChange };
}

async function failUp(host: SyncHost): Promise<void> {
  configure(host, { isErrorState: true });
  await writeConfig(host);
}

/** Uploads the stored vault when synchronisation is on and local changes wait. */
export async function syncUpTokens(host: SyncHost, callback?: (saved: boolean) => void): Promise<void> {
  const { store } = host;
  const config = get(store.syncConfig);
  // The client would refuse these: prepare nothing, upload nothing.
  if (!config.enabled || !config.clientId || !config.isLocalStateDirty) {
    return;
  }
  try {
    const snapshot = await host.queue.run(() => takeSnapshot(host));
    if (!snapshot) {
      return;
    }
    const response = await store.syncer.syncUp(snapshot.vault);
    if (response === false) {
      return;
    }
    if (response.status !== 204) {
      console.error('tokens.syncUp: error response while syncing up', response.status);
      await failUp(host);
      return;
    }
    const saved = await host.queue.run(async () => {
      if (snapshot.hadPasswordChange) {
        host.document().prevPwdChangeSig = snapshot.vault.pwdChangeSig;
        await host.saveLocked();
      }
      // Changes made during the upload are still unsent.
      const unchanged = host.revision() === snapshot.revision;
      configure(host, {
        isErrorState: false,
        hasPasswordChange: false,
        ...(unchanged ? { isLocalStateDirty: false } : {}),
      });
      return writeConfig(host);
    });
    if (typeof callback === 'function') {
      callback(saved);
    }
  } catch (error) {
    console.error('tokens.syncUp: Error syncing up', error instanceof Error ? error.message : typeof error);
    await failUp(host);
  }
}
