import { sha256 } from '@noble/hashes/sha2.js';
import { bytesToHex, utf8ToBytes } from '@noble/hashes/utils.js';

// What an encrypted write adds: neither is content, and both differ at every write.
const WRITE_MEMBERS = new Set(['__encrypted', '__encryptionConfig']);

function canonical(value: unknown): unknown {
  if (Array.isArray(value)) {
    return value.map(canonical);
  }
  if (typeof value !== 'object' || value === null) {
    return value;
  }
  const sorted: Record<string, unknown> = {};
  for (const name of Object.keys(value).sort()) {
    if (!WRITE_MEMBERS.has(name)) {
      sorted[name] = canonical((value as Record<string, unknown>)[name]);
    }
  }
  return sorted;
}

/**
 * A digest of what a value says, for telling whether writing it again would change what is stored: its JSON form
 * with members in sorted order and without the envelopes and configuration an encrypted write adds. A digest,
 * not the text, so that no second copy of the secret parts is kept.
 */
export function contentDigest(value: unknown): string {
  const text = JSON.stringify(canonical(JSON.parse(JSON.stringify(value ?? null))));
  return bytesToHex(sha256(utf8ToBytes(text)));
}
