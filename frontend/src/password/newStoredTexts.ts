import { get } from 'svelte/store';
import { utf8Encode } from '../crypto/index';
import type { CoveredKeys } from './changeJournal';
import {
  errorText,
  type ChangeStorage,
  type ChangeSyncConfig,
  type ChangeTokens,
  type ChangeUserStore,
} from './changeDeps';

export interface NewTextsDeps {
  appConfig: CoveredKeys;
  storage: ChangeStorage;
  user: ChangeUserStore;
  tokens: ChangeTokens;
  syncConfig: ChangeSyncConfig;
}

export interface NewTextsRequest {
  present: readonly string[];
  oldPassword: Uint8Array;
  newPassword: string;
  hint: string;
  /** The synchronisation configuration carries the announcement of the change. */
  announce: boolean;
}

export type NewTexts = { ok: true; texts: Map<string, string> } | { ok: false; reason: string };

type Value = { ok: true; value: unknown } | { ok: false; reason: string };

/**
 * What a change writes over each covered key, as stored texts: every value as the session holds it, sealed under
 * the new password. The vault and the synchronisation configuration come from memory, which holds what is stored
 * (reading, parsing and opening a large vault again costs more than sealing it); the others are read under the
 * old password. Nothing is written.
 */
export function createNewTexts(deps: NewTextsDeps) {
  const { storage, user, tokens, syncConfig } = deps;
  const { storageKey, syncConfigStorageKey: syncKey, userStorageKey: userKey } = deps.appConfig;
  const encrypted = (key: string) => key !== userKey;
  const setPassword = (bytes: Uint8Array) =>
    user.update((value) => ({ ...value, password: new Uint8Array(bytes) }));

  async function valueOf(key: string, request: NewTextsRequest): Promise<Value> {
    if (key === syncKey) {
      if (syncConfig.isDamaged()) {
        return { ok: false, reason: 'the stored synchronisation configuration cannot be read' };
      }
      // Memory holds the stored configuration and what was set since: the change writes it, as a save would,
      // with the announcement, so that a crash after the change cannot lose it.
      const flags = request.announce ? { isLocalStateDirty: true, hasPasswordChange: true } : {};
      return { ok: true, value: { ...get(syncConfig), ...flags } };
    }
    if (key === storageKey) {
      const held = tokens.storedDocument();
      if (held) {
        return { ok: true, value: held };
      }
    }
    const read = await storage.getKey(key, null, true, encrypted(key), key);
    if (!read.ok || read.value === null) {
      return { ok: false, reason: `${key}: ${read.ok ? 'the value is empty' : read.reason}` };
    }
    if (key === userKey && typeof read.value === 'object') {
      // What storing the hint writes. Only where the record keeps the password (biometric unlock on a phone)
      // does it get the new one.
      const stored = read.value as { password?: unknown };
      const record: Record<string, unknown> = { passwordHint: request.hint };
      if (typeof stored.password === 'string' && stored.password !== '') {
        record.password = request.newPassword;
      }
      return { ok: true, value: record };
    }
    return { ok: true, value: read.value };
  }

  async function make(request: NewTextsRequest): Promise<NewTexts> {
    const { present } = request;
    const values = await Promise.all(present.map((key) => valueOf(key, request)));
    const unread = values.find((value) => !value.ok);
    if (unread && !unread.ok) {
      return unread;
    }
    const newBytes = utf8Encode(request.newPassword);
    // Each encryption takes the password as it is called: all of them start under the new one, side by side
    // (their derivations run in parallel), and the session is back on the old one before any of them ends.
    setPassword(newBytes);
    const sealing = present.map(async (key, index) => {
      const value = (values[index] as { value: unknown }).value;
      return JSON.stringify(encrypted(key) ? await storage.encryptFields(key, value, key) : value);
    });
    setPassword(request.oldPassword);
    newBytes.fill(0);
    try {
      const texts = await Promise.all(sealing);
      return { ok: true, texts: new Map(present.map((key, index) => [key, texts[index]])) };
    } catch (error) {
      return { ok: false, reason: errorText(error) };
    }
  }

  return { make };
}
