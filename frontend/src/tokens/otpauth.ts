import { isValidSecret } from './validators';

export interface AccountLink {
  key: string;
  name: string;
}

// The remainder is appended to an address of any host and parsed by the WHATWG URL rules.
const DUMMY_BASE = 'https://otpauth.invalid/';

// Our codes are always HMAC-SHA1, 6 digits, 30 s: a link asking for anything else would show wrong codes.
const FIXED_PARAMETERS: readonly [string, string, string][] = [
  ['algorithm', 'SHA1', 'Invalid algorithm'],
  ['digits', '6', 'Invalid digits'],
  ['period', '30', 'Invalid period'],
];

/** Cuts to at most `max` UTF-16 units without splitting a surrogate pair. */
function cutOnCodePoints(text: string, max: number): string {
  if (text.length <= max) {
    return text;
  }
  const cut = text.slice(0, max);
  const last = cut.charCodeAt(cut.length - 1);
  return last >= 0xd800 && last <= 0xdbff ? cut.slice(0, -1) : cut;
}

function decodeFormValue(text: string): string {
  // "+" is a space only where written as "+": "A%2BB" stays "A+B".
  return decodeURIComponent(text.replace(/\+/g, ' '));
}

/** Reads a single-account link; every error text begins with "Invalid" and never quotes the link or its key. */
export function parseOtpauthUri(
  link: unknown,
  maxNameLength: number,
  prefix = 'otpauth://totp/',
): AccountLink {
  const text = typeof link === 'string' ? link : '';
  if (!text.startsWith(prefix)) {
    throw new Error('Invalid protocol');
  }
  let url: URL;
  try {
    url = new URL(DUMMY_BASE + text.slice(prefix.length));
  } catch {
    throw new Error('Invalid name');
  }
  let name: string;
  try {
    name = decodeFormValue(url.pathname.replace(/^\//, ''));
  } catch {
    throw new Error('Invalid name');
  }
  name = cutOnCodePoints(name, maxNameLength);
  if (name.length === 0) {
    throw new Error('Invalid name');
  }
  const key = url.searchParams.get('secret');
  if (key === null || !isValidSecret(key)) {
    throw new Error('Invalid secret');
  }
  for (const [parameter, expected, error] of FIXED_PARAMETERS) {
    const value = url.searchParams.get(parameter);
    if (value !== null && value.trim().toUpperCase() !== expected) {
      throw new Error(error);
    }
  }
  return { key, name };
}
