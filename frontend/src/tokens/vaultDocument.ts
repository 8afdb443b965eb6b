import type { TokenRecord } from '../model/tokenRecord';

/** Byte arrays become index objects ({"0": byte, …}) once they have been through JSON. */
export type StoredBytes = Uint8Array | Record<string, number>;

/** The vault's own secret part, made by the first synchronisation upload. */
export interface VaultSecret {
  pwdChangeToken?: StoredBytes;
  pwdChangeSecret?: StoredBytes;
}

/** The value stored under "secrets". */
export interface VaultDocument {
  format: number;
  modified_at: number;
  config: TokenRecord[];
  pwdChangeSig: string;
  prevPwdChangeSig: string;
  __decrypted: VaultSecret;
  __encrypted?: string;
  __encryptionConfig?: unknown;
}

export const VAULT_FORMAT = 4;

/** A new default document each call, so that no two documents share a list. */
export function newVaultDocument(): VaultDocument {
  return {
    format: VAULT_FORMAT,
    modified_at: 0,
    config: [],
    pwdChangeSig: '',
    prevPwdChangeSig: '',
    __decrypted: {},
  };
}

/** Whether a value read from storage has the shape of a vault document (a record list at least). */
export function isVaultDocument(value: unknown): value is VaultDocument {
  return typeof value === 'object' && value !== null && Array.isArray((value as { config?: unknown }).config);
}
