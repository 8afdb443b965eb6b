import { utf8Encode } from './bytes';

/** Lower-case hex HMAC-SHA256 of two texts, or null when the computation fails (Web Crypto refuses empty keys). */
export async function hmacSha256Hex(message: string, key: string, hash = 'SHA-256'): Promise<string | null> {
  if (hash !== 'SHA-256') {
    throw new Error('Invalid hash algorithm');
  }
  try {
    const hmacKey = await crypto.subtle.importKey('raw', utf8Encode(key), { name: 'HMAC', hash }, false, [
      'sign',
    ]);
    const signature = new Uint8Array(await crypto.subtle.sign('HMAC', hmacKey, utf8Encode(message)));
    return Array.from(signature, (byte) => byte.toString(16).padStart(2, '0')).join('');
  } catch (error) {
    console.error('Error computing HMAC-SHA256:', error instanceof Error ? error.name : typeof error);
    return null;
  }
}
