/** What the page asks a crypto worker: one PBKDF2-HMAC-SHA256 of 256 bits. */
export interface DerivationRequest {
  op: 'pbkdf2';
  id: number;
  password: Uint8Array<ArrayBuffer>;
  salt: Uint8Array<ArrayBuffer>;
  iterations: number;
}

/**
 * Or: the opening of sealed parts under one data key. `bytes` holds each part's IV then its ciphertext, one part
 * after the other; `bounds` where each begins (IV, ciphertext, IV, ..., end).
 */
export interface OpeningRequest {
  op: 'open';
  id: number;
  key: CryptoKey;
  bytes: ArrayBuffer;
  bounds: ArrayBuffer;
}

export type WorkerRequest = DerivationRequest | OpeningRequest;

/**
 * Part of an opening's answer: the texts of the parts from `from` on, one after the other in `text`, and their
 * lengths in UTF-16 units (`NOT_OPENED` for a part that did not open). `last`: the opening has ended.
 */
export interface OpenedBatch {
  from: number;
  text: string;
  lengths: ArrayBuffer;
  last: boolean;
}

export const NOT_OPENED = 0xffffffff;

/** The id of the error a worker answers to a request it could not read (a key its engine cannot pass on). */
export const UNREAD_REQUEST = -1;

export type DerivationReply = { id: number; bits: ArrayBuffer } | { id: number; error: string };
export type OpeningReply = { id: number; opened: OpenedBatch } | { id: number; error: string };
export type WorkerReply = DerivationReply | OpeningReply;
