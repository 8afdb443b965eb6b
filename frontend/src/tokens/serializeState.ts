import type { TokenRecord } from '../model/tokenRecord';
import type { VaultDocument } from './vaultDocument';

/** The stored vault without its in-memory secret parts: the backup content and the uploaded state. */
export interface SerializedState {
  format: number;
  modified_at: number;
  pwdChangeSig: string;
  prevPwdChangeSig: string;
  __encrypted: string | undefined;
  __encryptionConfig: unknown;
  config: Omit<TokenRecord, '__decrypted'>[];
}

export function serializeState(document: VaultDocument, asText?: true): string;
export function serializeState(document: VaultDocument, asText: false): SerializedState;
export function serializeState(document: VaultDocument, asText = true): string | SerializedState {
  const config = (document.config ?? []).map((record) => {
    const copy = JSON.parse(JSON.stringify(record)) as TokenRecord;
    delete copy.__decrypted;
    // The current code is display state; it never leaves the device.
    copy.token = '';
    return copy;
  });
  const state: SerializedState = {
    format: document.format,
    modified_at: document.modified_at,
    pwdChangeSig: document.pwdChangeSig,
    prevPwdChangeSig: document.prevPwdChangeSig ?? '',
    __encrypted: document.__encrypted,
    __encryptionConfig:
      document.__encryptionConfig === undefined
        ? undefined
        : JSON.parse(JSON.stringify(document.__encryptionConfig)),
    config,
  };
  return asText ? JSON.stringify(state) : state;
}
