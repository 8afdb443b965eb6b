/** The error text every signed call fails with when the access key cannot sign. */
export const INVALID_KEY = '__invalid_key__';

export interface AccessKeyParts {
  accountId: string;
  userId: string;
  /** Signing id, lower-cased as the server files it. */
  sid: string;
  /** Signing secret, lower-cased; its hex digits are used as text, not decoded. */
  secret: string;
}

/**
 * Splits `jyx_<account>_<user>_<signId>_<secret>`. An empty secret is refused too: Web Crypto cannot key an HMAC
 * with it, and a request signed "null" would only be refused by the server after leaving the device.
 */
export function splitAccessKey(apiKey: unknown): AccessKeyParts {
  const parts = typeof apiKey === 'string' && apiKey !== '' ? apiKey.split('_') : [];
  if (parts.length !== 5 || parts[4] === '') {
    throw new Error(INVALID_KEY);
  }
  return {
    accountId: parts[1],
    userId: parts[2],
    sid: parts[3].toLowerCase(),
    secret: parts[4].toLowerCase(),
  };
}

// Ids the server issues go into URLs unencoded: only the URL-unreserved characters are safe there.
const SERVER_ID = /^[A-Za-z0-9._~-]{1,128}$/;

/** Whether a `client_id` or `sid` from the server may be kept and sent back. */
export function isServerId(value: unknown): value is string {
  return typeof value === 'string' && SERVER_ID.test(value);
}
