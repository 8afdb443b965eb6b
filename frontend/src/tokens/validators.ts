export function isValidName(name: unknown, maxLength: number): boolean {
  return typeof name === 'string' && name.length >= 1 && name.length <= maxLength;
}

const SECRET_PATTERN = /^[a-z2-7 '-]+$/i;

/** Base32 letters in either case, digits 2-7, spaces, hyphens and apostrophes; "=" padding is refused. */
export function isValidSecret(key: unknown): boolean {
  return typeof key === 'string' && SECRET_PATTERN.test(key);
}

export function isLongEnoughPassword(password: unknown, minLength: number): boolean {
  return typeof password === 'string' && password.length >= minLength;
}

const ALNUM = /^[a-zA-Z0-9]+$/;
const LOWER_HEX = /^[0-9a-f]+$/;

/** An access key reads "jyx_<account>_<user>_<signId>_<secretHex>". */
export function isValidApiKey(text: unknown): boolean {
  if (typeof text !== 'string') {
    return false;
  }
  const parts = text.split('_');
  return (
    parts.length === 5 &&
    parts[0] === 'jyx' &&
    ALNUM.test(parts[1]) &&
    ALNUM.test(parts[2]) &&
    ALNUM.test(parts[3]) &&
    LOWER_HEX.test(parts[4])
  );
}
