/** What the page asks a derivation worker: one PBKDF2-HMAC-SHA256 of 256 bits. */
export interface DerivationRequest {
  op: 'pbkdf2';
  id: number;
  password: Uint8Array<ArrayBuffer>;
  salt: Uint8Array<ArrayBuffer>;
  iterations: number;
}

export type DerivationReply = { id: number; bits: ArrayBuffer } | { id: number; error: string };
