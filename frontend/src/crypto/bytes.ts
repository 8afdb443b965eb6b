// Byte helpers shared by the vault, the token store and request signing.

const KEY_NAME_ALPHABET = 'abcdefghijklmnopqrstuvwxyz0123456789';

const utf8Encoder = new TextEncoder();
const utf8Decoder = new TextDecoder('utf-8', { fatal: true });

export function utf8Encode(text: string): Uint8Array<ArrayBuffer> {
  return utf8Encoder.encode(text);
}

export function utf8Decode(bytes: Uint8Array): string {
  return utf8Decoder.decode(bytes);
}

export function randomBytes(n: number): Uint8Array<ArrayBuffer> {
  const bytes = new Uint8Array(n);
  // getRandomValues refuses more than 65,536 bytes per call.
  for (let offset = 0; offset < n; offset += 65536) {
    crypto.getRandomValues(bytes.subarray(offset, Math.min(n, offset + 65536)));
  }
  return bytes;
}

export function randomIv(n = 12): Uint8Array<ArrayBuffer> {
  return randomBytes(n);
}

/** Compares the whole length without an early exit, so the time does not tell where two secrets differ. */
export function bytesEqual(a: ArrayLike<number>, b: ArrayLike<number>): boolean {
  if (a.length !== b.length) {
    return false;
  }
  let difference = 0;
  for (let index = 0; index < a.length; index++) {
    difference |= a[index] ^ b[index];
  }
  return difference === 0;
}

/** "w" followed by `length` − 2 characters of [a-z0-9]; the first and last bytes drawn stay unused. */
export function randomKeyName(length = 12): string {
  const size = Math.max(5, Math.floor(length));
  const bytes = randomBytes(size);
  let name = 'w';
  for (let index = 1; index <= size - 2; index++) {
    name += KEY_NAME_ALPHABET[bytes[index] % KEY_NAME_ALPHABET.length];
  }
  return name;
}

type NativeBase64 = Uint8Array & { toBase64?: () => string };

export function toBase64(bytes: Uint8Array): string {
  // A vault write encodes thousands of records: the engine's own encoder makes the text and nothing else.
  const native = (bytes as NativeBase64).toBase64;
  if (typeof native === 'function') {
    return native.call(bytes);
  }
  let binary = '';
  for (let offset = 0; offset < bytes.length; offset += 0x8000) {
    // Not a spread: spreading a typed array walks an iterator, one result object per byte.
    binary += String.fromCharCode.apply(null, bytes.subarray(offset, offset + 0x8000) as unknown as number[]);
  }
  return btoa(binary);
}

type NativeFromBase64 = { fromBase64?: (text: string) => Uint8Array<ArrayBuffer> };

export function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  // A vault's load decodes thousands of records: the engine's own decoder makes the bytes and nothing else.
  const native = (Uint8Array as NativeFromBase64).fromBase64;
  if (typeof native === 'function') {
    return native.call(Uint8Array, text);
  }
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let index = 0; index < binary.length; index++) {
    bytes[index] = binary.charCodeAt(index);
  }
  return bytes;
}

/** Bytes from a JSON array or from the index-object form ({"0": 12, "1": 200, …}) that JSON gives a Uint8Array. */
export function bytesFromJson(value: unknown, acceptIndexObject: boolean): Uint8Array<ArrayBuffer> {
  if (value instanceof Uint8Array) {
    return new Uint8Array(value);
  }
  if (Array.isArray(value)) {
    // An indexed loop: Uint8Array.from with a mapping walks an iterator, one result object per byte.
    const bytes = new Uint8Array(value.length);
    for (let index = 0; index < value.length; index++) {
      bytes[index] = Number(value[index]);
    }
    return bytes;
  }
  if (acceptIndexObject && value !== null && typeof value === 'object') {
    const record = value as Record<string, unknown>;
    const bytes: number[] = [];
    for (let index = 0; String(index) in record; index++) {
      bytes.push(Number(record[String(index)]));
    }
    return Uint8Array.from(bytes);
  }
  return new Uint8Array(0);
}
