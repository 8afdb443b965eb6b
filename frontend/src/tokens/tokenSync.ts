import { get } from 'svelte/store';
import type { AppConstants } from '../config/appConfig';
import { hasReusedEnvelope, hmacSha256Hex, randomBytes } from '../crypto/index';
import type { TokenRecord } from '../model/tokenRecord';
import { mergeDownloaded } from './merge';
import type {
  SyncDownAnswer,
  TokensStorage,
  TokensSyncClient,
  TokensSyncConfigStore,
  TokensSyncConfiguration,
} from './storeServices';
import { isVaultDocument, newVaultDocument, type VaultDocument } from './vaultDocument';
import type { VaultPersistence } from './vaultPersistence';

/**
 * What the two transfers work on: the vault in memory and its queue (every vault step runs through it), the
 * storage, the client and the configuration. The token store hands this over; the transfers never see the store.
 */
export interface SyncVault {
  appConfig: Pick<AppConstants, 'storageKey' | 'DEFAULT_TOKEN'>;
  storage: TokensStorage;
  syncer: TokensSyncClient;
  syncConfig: TokensSyncConfigStore;
  vault: Pick<
    VaultPersistence,
    | 'run'
    | 'document'
    | 'replaceDocument'
    | 'revision'
    | 'changedSince'
    | 'tookIn'
    | 'keyEpoch'
    | 'isSaved'
    | 'isUnloaded'
    | 'save'
    | 'load'
  >;
  /** Called after the transfer replaced the records in memory and reloaded them. */
  reloaded(): void;
  /** The measured server clock minus the device's, ms; incoming times are judged against the corrected clock. */
  clockSkew?: () => number;
}

interface SharedState {
  state?: unknown;
  sid?: unknown;
  received_at_ts?: unknown;
}

const PWD_CHANGE_BYTES = 12;

function configure(host: SyncVault, changes: Partial<TokensSyncConfiguration>): void {
  host.syncConfig.update((config) => ({ ...config, ...changes }));
}

async function writeConfig(host: SyncVault): Promise<boolean> {
  return (await host.syncConfig.save()).ok;
}

function causeMessage(error: unknown): string | undefined {
  const cause = error instanceof Error ? (error.cause as { message?: unknown } | undefined) : undefined;
  return typeof cause?.message === 'string' ? cause.message : undefined;
}

/**
 * The downloaded state with every in-memory secret part removed: only what opens with the vault's password may
 * reach the list, so whoever answers for the server cannot inject plaintext records. A record without an envelope
 * is then one that does not open: kept sealed, it never replaces or deletes a local token.
 */
function envelopedOnly(state: unknown): VaultDocument | null {
  if (!isVaultDocument(state)) {
    return null;
  }
  const records: unknown[] = state.config;
  const stripped = {
    ...state,
    config: records.map((record) => ({ ...(record as object) })),
  } as VaultDocument;
  delete (stripped as Partial<VaultDocument>).__decrypted;
  for (const record of stripped.config) {
    delete (record as Partial<TokenRecord>).__decrypted;
  }
  return stripped;
}

/** Why a downloaded state was refused whole, as the translation key the sync status shows. */
export const DOWNLOAD_REFUSED = {
  invalid: 'sync.refusedInvalid',
  unreadable: 'sync.refusedUnreadable',
  reusedEnvelope: 'sync.refusedReusedEnvelope',
} as const;

type DownloadRefusal = (typeof DOWNLOAD_REFUSED)[keyof typeof DOWNLOAD_REFUSED];

const REFUSALS: readonly string[] = Object.values(DOWNLOAD_REFUSED);

/** Whether a stored `lastError` names a download refused for what it held. */
export function isDownloadRefusal(lastError: unknown): lastError is DownloadRefusal {
  return typeof lastError === 'string' && REFUSALS.includes(lastError);
}

/** `locked`: the vault locked meanwhile, and nothing is to be reported. */
type Applied = { taken: boolean } | { refused: DownloadRefusal } | 'locked';

function envelopesOf(state: VaultDocument): unknown[] {
  return [state.__encrypted, ...state.config.map((record) => (record as Partial<TokenRecord>)?.__encrypted)];
}

/**
 * Applies a downloaded vault, merged record by record with the local list. The server keeps whichever state came
 * last, whole: another device's upload made before it had fetched ours replaces our records there, so a local
 * record the download lacks or holds older is kept and the merged list is marked unsent, to go up again. A
 * download that holds every local record as it is here (or newer) is taken as it stands and leaves the state as
 * it was, so two devices settle instead of answering each other's uploads. `askedAt` is the vault's revision
 * when the download was asked for.
 */
async function applyDownloadedState(host: SyncVault, state: unknown, askedAt: number): Promise<Applied> {
  const enveloped = envelopedOnly(state);
  if (!enveloped) {
    return { refused: DOWNLOAD_REFUSED.invalid };
  }
  if (hasReusedEnvelope(envelopesOf(enveloped))) {
    console.error('Tokens: refused a downloaded state whose records share an envelope');
    return { refused: DOWNLOAD_REFUSED.reusedEnvelope };
  }
  let decrypted: unknown;
  try {
    decrypted = await host.storage.decryptFields(host.appConfig.storageKey, enveloped, false);
  } catch {
    decrypted = undefined;
  }
  // The document's own envelope or a data key that does not open is a wrong password (or another account's
  // state): nothing is taken. A single record that does not open is kept sealed, so one damaged copy does not
  // stop every device's downloads.
  if (!isVaultDocument(decrypted)) {
    console.error('error.cannotDecryptSyncedDownState');
    return { refused: DOWNLOAD_REFUSED.unreadable };
  }
  const clock = Date.now() + (host.clockSkew?.() ?? 0);
  return host.vault.run(async (): Promise<Applied> => {
    // The vault locked while the answer was decrypted: its records must not outlive the lock in memory.
    if (host.vault.isUnloaded()) {
      return 'locked';
    }
    // Read now, not when the answer arrived: a change made meanwhile must be merged, not overwritten. Its upload
    // may have ended already and cleared the unsent mark; what went up then lacks these records, so the merged
    // list is unsent again.
    const changedMeanwhile = host.vault.changedSince(askedAt);
    const takenFrom = host.vault.revision;
    const merged = mergeDownloaded(host.appConfig, decrypted.config, host.vault.document.config, { clock });
    if (merged.refused.length > 0) {
      console.warn(`Tokens: ${merged.refused.length} downloaded record(s) refused`);
    }
    if (changedMeanwhile || merged.localAhead > 0) {
      configure(host, { isLocalStateDirty: true });
    }
    const records = get(host.syncConfig).isLocalStateDirty ? merged.config : merged.accepted;
    const signature = typeof decrypted.pwdChangeSig === 'string' ? decrypted.pwdChangeSig : '';
    const secret = decrypted.__decrypted;
    host.vault.replaceDocument({
      ...newVaultDocument(),
      config: records,
      modified_at: Date.now(),
      __encrypted: decrypted.__encrypted,
      pwdChangeSig: signature,
      prevPwdChangeSig: signature,
      __decrypted: typeof secret === 'object' && secret !== null ? secret : {},
    });
    if (!(await host.vault.save()).ok) {
      return { taken: false };
    }
    if (host.vault.isUnloaded()) {
      // Stored, but the vault locked meanwhile: the next unlock reads it; nothing is read back now.
      return 'locked';
    }
    const reloaded = (await host.vault.load()).ok;
    if (reloaded) {
      host.vault.tookIn(takenFrom);
      host.reloaded();
    }
    return { taken: reloaded };
  });
}

/** Fetches the shared state and takes it in; the client's answer, or false. */
export async function syncDownTokens(host: SyncVault, force: boolean): Promise<unknown> {
  const askedAt = host.vault.revision;
  try {
    const answer: SyncDownAnswer | false = await host.syncer.syncDown(force);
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
      const applied = await applyDownloadedState(host, content.state, askedAt);
      if (applied === 'locked') {
        return false;
      }
      if ('refused' in applied) {
        // Nothing changed; the status tells why until a download is taken in.
        configure(host, { isErrorState: true, lastError: applied.refused });
        await writeConfig(host);
        return false;
      }
      if (!applied.taken) {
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
      const hasRecords = host.vault.document.config.length > 0;
      configure(host, {
        isErrorState: false,
        ...(isDownloadRefusal(get(host.syncConfig).lastError) ? { lastError: '' } : {}),
        ...(answer.status === 202 && hasRecords ? { isLocalStateDirty: true } : {}),
      });
      await writeConfig(host);
      return answer;
    }
    // A 200 without a state is nothing taken in.
    configure(host, { isErrorState: true, lastError: DOWNLOAD_REFUSED.invalid });
    await writeConfig(host);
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
  /** The password the snapshot was encrypted under, as the vault counts them. */
  keyEpoch: number;
  hadPasswordChange: boolean;
}

/**
 * Reads the stored vault to upload. New password-change values are written into the vault before it is handed
 * over, so the signature that travels matches the envelope that travels with it.
 */
async function takeSnapshot(host: SyncVault): Promise<UploadSnapshot | null> {
  const key = host.appConfig.storageKey;
  if (!host.vault.isSaved()) {
    return null;
  }
  const read = await host.storage.getKey<VaultDocument>(key, null);
  const stored = read.ok ? read.value : null;
  if (!isVaultDocument(stored)) {
    return null;
  }
  const revision = host.vault.revision;
  const keyEpoch = host.vault.keyEpoch;
  const config = get(host.syncConfig);
  const secret = stored.__decrypted ?? {};
  if (secret.pwdChangeToken && !config.hasPasswordChange) {
    return { vault: stored, revision, keyEpoch, hadPasswordChange: false };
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
  const encrypted = (await host.storage.encryptFields(key, updated)) as VaultDocument;
  if (!(await host.storage.setKey(key, encrypted, false)).ok) {
    throw new Error('vault not written');
  }
  const document = host.vault.document;
  document.pwdChangeSig = signature;
  document.__decrypted = { ...document.__decrypted, pwdChangeToken, pwdChangeSecret };
  return { vault: encrypted, revision, keyEpoch, hadPasswordChange: config.hasPasswordChange };
}

async function failUp(host: SyncVault): Promise<void> {
  configure(host, { isErrorState: true });
  await writeConfig(host);
}

/** What an upload did: `failed` when it was sent and not stored (or could not be sent), else `sent` or `skipped`. */
export type UploadOutcome = 'sent' | 'failed' | 'skipped';

/** Uploads the stored vault when synchronisation is on and local changes wait. */
export async function syncUpTokens(
  host: SyncVault,
  callback?: (saved: boolean) => void,
): Promise<UploadOutcome> {
  const config = get(host.syncConfig);
  // The client would refuse these: prepare nothing, upload nothing.
  if (!config.enabled || !config.clientId || !config.isLocalStateDirty) {
    return 'skipped';
  }
  try {
    const snapshot = await host.vault.run(() => takeSnapshot(host));
    if (!snapshot) {
      return 'skipped';
    }
    const response = await host.syncer.syncUp(snapshot.vault);
    if (response === false) {
      // Refused because a transfer runs: go up once it ends, from a fresh snapshot, instead of waiting for the
      // next unrelated edit.
      if (host.syncer.isBusy?.() && host.syncer.whenIdle) {
        await host.syncer.whenIdle();
        return syncUpTokens(host, callback);
      }
      return 'skipped';
    }
    if (response.status !== 204) {
      console.error('tokens.syncUp: error response while syncing up', response.status);
      await failUp(host);
      return 'failed';
    }
    const saved = await host.vault.run(async () => {
      // A password changed during the upload: what went up is the old state, so the change is still to announce.
      const samePassword = host.vault.keyEpoch === snapshot.keyEpoch;
      if (snapshot.hadPasswordChange && samePassword) {
        host.vault.document.prevPwdChangeSig = snapshot.vault.pwdChangeSig;
        await host.vault.save();
      }
      // Changes made during the upload are still unsent.
      const unchanged = host.vault.revision === snapshot.revision;
      // A refused download stays reported until a download is taken in: the upload says nothing of what it held.
      const downloadRefused = isDownloadRefusal(get(host.syncConfig).lastError);
      configure(host, {
        ...(downloadRefused ? {} : { isErrorState: false }),
        ...(samePassword ? { hasPasswordChange: false } : {}),
        ...(unchanged ? { isLocalStateDirty: false } : {}),
      });
      return writeConfig(host);
    });
    if (typeof callback === 'function') {
      callback(saved);
    }
    return 'sent';
  } catch (error) {
    console.error('tokens.syncUp: Error syncing up', error instanceof Error ? error.message : typeof error);
    await failUp(host);
    return 'failed';
  }
}
