// The token record shared by the constants (the default token), the token store and the views.

/** The secret part of a token record, stored encrypted as `__encrypted`. */
export interface TokenSecret {
  name: string;
  key: string;
  group: string;
  icon: string;
  iconName: string;
}

export interface TokenRecord {
  /** A UUID v4 once the record is saved; 0 on the template. */
  id: string | 0;
  /** The current code, kept beside the record at its last refresh; never persisted. */
  token: string;
  usage: number;
  ordering: number;
  pinned: boolean;
  color: string;
  lastOp: number;
  cts: number;
  mts: number;
  /** Set by a merge: `OP_IMPORTED` on records that came in, `OP_NONE` on local ones. */
  source?: number;
  /** Absent on a stored record whose envelope does not open: the record is damaged and kept as stored. */
  __decrypted?: TokenSecret;
  /** The stored envelope; memory keeps it only on a record that did not open (or whose envelope was not last). */
  __encrypted?: string;
  __encryptionConfig?: unknown;
  /** On display copies only: the stored secret part cannot be read, so there is no name and no code. */
  damaged?: true;
}
