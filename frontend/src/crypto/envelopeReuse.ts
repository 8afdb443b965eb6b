// Two envelopes of one state with the same ciphertext, or the same IV under one data key, were never made by an
// encrypted write (every envelope draws its own IV): they are copies, or a nonce reused to forge one.
import { bytesFromJson, fromBase64, toBase64 } from './bytes';

/** Base64 as the decoder reads it: spaces, missing padding and unused trailing bits make no other bytes. */
function canonicalBase64(text: string): string {
  try {
    return toBase64(fromBase64(text));
  } catch {
    return text;
  }
}

function identities(text: string): string[] {
  let envelope: unknown;
  try {
    envelope = JSON.parse(text);
  } catch {
    return [`text:${text}`];
  }
  const { encryptedB64, encryptionConfig } = (envelope ?? {}) as {
    encryptedB64?: unknown;
    encryptionConfig?: { encryptedEncryptionKey?: unknown; encryptionIv?: unknown } | null;
  };
  if (typeof encryptedB64 !== 'string' || encryptedB64 === '') {
    return [`text:${text}`];
  }
  const found = [`sealed:${canonicalBase64(encryptedB64)}`];
  const wrappedKey = encryptionConfig?.encryptedEncryptionKey;
  // Byte fields are arrays or index objects ({"0": …}); each form of one IV, read as bytes, is the same IV.
  const ivBytes = bytesFromJson(encryptionConfig?.encryptionIv, true);
  if (typeof wrappedKey === 'string' && ivBytes.length > 0) {
    found.push(`iv:${canonicalBase64(wrappedKey)}:${ivBytes.join(',')}`);
  }
  return found;
}

/** Whether any two of the envelope texts share a ciphertext or an IV under one data key; other values are skipped. */
export function hasReusedEnvelope(envelopes: readonly unknown[]): boolean {
  const seen = new Set<string>();
  for (const envelope of envelopes) {
    if (typeof envelope !== 'string' || envelope === '') {
      continue;
    }
    for (const identity of identities(envelope)) {
      if (seen.has(identity)) {
        return true;
      }
      seen.add(identity);
    }
  }
  return false;
}
