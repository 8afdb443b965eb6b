// Reading migration links in the tests, written from the wire format alone (no application code).

/** RFC 4648 base32 to bytes, separators and case ignored. */
export function base32Bytes(text) {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
  let bits = '';
  for (const char of text.replace(/[\s'-]/g, '').toUpperCase()) {
    bits += alphabet.indexOf(char).toString(2).padStart(5, '0');
  }
  return Uint8Array.from(bits.match(/.{8}/g) ?? [], (byte) => parseInt(byte, 2));
}

function fields(bytes) {
  const found = [];
  let at = 0;
  const varint = () => {
    let value = 0;
    let shift = 0;
    for (;;) {
      const byte = bytes[at++];
      value += (byte & 0x7f) * 2 ** shift;
      shift += 7;
      if (byte < 0x80) return value;
    }
  };
  while (at < bytes.length) {
    const tag = varint();
    const [number, wire] = [tag >>> 3, tag & 7];
    if (wire === 0) {
      found.push([number, varint()]);
    } else if (wire === 2) {
      const length = varint();
      found.push([number, bytes.subarray(at, at + length)]);
      at += length;
    } else {
      throw new Error(`unexpected wire type ${wire}`);
    }
  }
  return found;
}

/** The accounts of "otpauth-migration://offline?data=…": name, secret bytes and the enum numbers. */
export function decodeMigrationLink(link) {
  const prefix = 'otpauth-migration://offline?data=';
  if (!link.startsWith(prefix)) {
    throw new Error('not a migration link');
  }
  const payload = Buffer.from(decodeURIComponent(link.slice(prefix.length)), 'base64');
  return fields(payload)
    .filter(([number]) => number === 1)
    .map(([, entry]) => {
      const account = {};
      for (const [number, value] of fields(entry)) {
        const name = ['', 'secret', 'name', 'issuer', 'algorithm', 'digits', 'type', 'counter'][number];
        account[name] = number === 2 || number === 3 ? Buffer.from(value).toString('utf8') : value;
      }
      return account;
    });
}
