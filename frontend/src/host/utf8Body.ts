// A text's UTF-8 bytes for a request body. WebKit's TextEncoder.encode takes about twice as long as encodeInto
// for a data file of megabytes (it builds the bytes once more before the array); an ASCII text, such as a vault
// whose secret parts are envelopes, fits a buffer of its own length in one pass.

const encoder = new TextEncoder();

/** The same bytes as `new TextEncoder().encode(text)`, possibly as a view on a larger buffer. */
export function utf8Body(text: string): Uint8Array<ArrayBuffer> {
  const first = new Uint8Array(text.length);
  const { read, written } = encoder.encodeInto(text, first);
  if (read === text.length) {
    return first.subarray(0, written);
  }
  // Each UTF-16 unit left takes at most three bytes; encodeInto never splits a surrogate pair.
  const whole = new Uint8Array(written + (text.length - read) * 3);
  whole.set(first.subarray(0, written));
  const rest = encoder.encodeInto(text.slice(read), whole.subarray(written));
  return whole.subarray(0, written + rest.written);
}
