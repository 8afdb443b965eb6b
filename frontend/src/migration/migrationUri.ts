// Google Authenticator's "Transfer codes" links: otpauth-migration://offline?data=<base64 payload>.
import { fromBase64, toBase64 } from '../crypto/bytes';
import { base32Decode, base32Encode } from '../tokens/base32';
import { MigrationError, type MigrationAccount } from './migrationAccount';
import { buildOtpauthUri } from './otpauthLink';
import { Algorithm, DigitCount, OtpType, decodePayload, encodePayload, type OtpParameters } from './payload';

export const MIGRATION_PREFIX = 'otpauth-migration://offline';

/** A transfer code holds at most a few kilobytes; anything far larger is refused before it is parsed. */
export const MAX_MIGRATION_LINK_LENGTH = 64 * 1024;

const TYPE_NAMES = new Map<number, string>([
  [OtpType.TOTP, 'totp'],
  [OtpType.HOTP, 'hotp'],
]);
const ALGORITHM_NAMES = new Map<number, string>([
  [Algorithm.SHA1, 'SHA1'],
  [Algorithm.SHA256, 'SHA256'],
  [Algorithm.SHA512, 'SHA512'],
  [Algorithm.MD5, 'MD5'],
]);
const DIGIT_COUNTS = new Map<number, number>([
  [DigitCount.SIX, 6],
  [DigitCount.EIGHT, 8],
]);

const reverse = <K, V>(map: Map<K, V>) => new Map([...map].map(([key, value]) => [value, key]));
const TYPE_VALUES = reverse(TYPE_NAMES);
const ALGORITHM_VALUES = reverse(ALGORITHM_NAMES);
const DIGIT_VALUES = reverse(DIGIT_COUNTS);

/**
 * The raw `data` value of the query, percent escapes decoded and nothing else: the value is base64, where a "+"
 * is a "+" (form decoding would turn it into a space and change the payload).
 */
function dataValue(url: URL): string | null {
  for (const pair of url.search.slice(1).split('&')) {
    const separator = pair.indexOf('=');
    const name = separator === -1 ? pair : pair.slice(0, separator);
    if (name !== 'data') {
      continue;
    }
    try {
      return separator === -1 ? '' : decodeURIComponent(pair.slice(separator + 1));
    } catch {
      throw new MigrationError('Invalid data');
    }
  }
  return null;
}

/** Forgiving base64 as the web platform reads it (white space dropped, padding optional). */
function base64Bytes(text: string): Uint8Array {
  try {
    return fromBase64(text);
  } catch {
    throw new MigrationError('Invalid base64');
  }
}

function toAccount(entry: Required<OtpParameters>): MigrationAccount {
  const type = TYPE_NAMES.get(entry.type);
  if (!type) {
    throw new MigrationError('Unknown type');
  }
  const account: MigrationAccount = { type, name: entry.name, issuer: entry.issuer };
  account.algorithm = ALGORITHM_NAMES.get(entry.algorithm);
  if (!account.algorithm) {
    throw new MigrationError('Unknown algorithm');
  }
  account.digits = DIGIT_COUNTS.get(entry.digits);
  if (!account.digits) {
    throw new MigrationError('Unknown digits');
  }
  if (entry.secret.length === 0) {
    throw new MigrationError('Missing secret');
  }
  account.secret = base32Encode(entry.secret);
  if (type === 'hotp') {
    account.counter = entry.counter;
  }
  return account;
}

/**
 * The accounts of a migration link, in payload order; the first problem fails the whole link. Every error is a
 * `MigrationError` with a fixed text: the link and its secrets are never quoted.
 */
export function parseMigrationUri(link: string): MigrationAccount[] {
  if (typeof link !== 'string' || !link.startsWith(MIGRATION_PREFIX)) {
    throw new MigrationError('Invalid protocol');
  }
  if (link.length > MAX_MIGRATION_LINK_LENGTH) {
    throw new MigrationError('Link too long');
  }
  let url: URL;
  try {
    url = new URL(link);
  } catch {
    throw new MigrationError('Invalid URL');
  }
  const data = dataValue(url);
  if (!data) {
    throw new MigrationError('Invalid data');
  }
  return decodePayload(base64Bytes(data)).otpParameters.map(toAccount);
}

/** One account link per account of a migration link. */
export function migrationUriToOtpauthUris(link: string): string[] {
  return parseMigrationUri(link).map(buildOtpauthUri);
}

function toOtpParameters(account: MigrationAccount): OtpParameters {
  // Converted in this order, so of several problems the first in this order is reported.
  const entry: OtpParameters = {};
  entry.secret = base32Decode(account.secret ?? '', { skipUnknown: true });
  if (entry.secret.length === 0) {
    // No device could compute a code from an empty key.
    throw new MigrationError('Missing secret');
  }
  if (account.name !== undefined) {
    entry.name = account.name;
  }
  if (account.issuer !== undefined) {
    entry.issuer = account.issuer;
  }
  entry.algorithm =
    account.algorithm === undefined ? Algorithm.SHA1 : ALGORITHM_VALUES.get(account.algorithm);
  if (entry.algorithm === undefined) {
    throw new MigrationError('Unknown algorithm');
  }
  entry.digits = account.digits === undefined ? DigitCount.SIX : DIGIT_VALUES.get(account.digits);
  if (entry.digits === undefined) {
    throw new MigrationError('Unsupported digits');
  }
  entry.type = account.type === undefined ? undefined : TYPE_VALUES.get(account.type);
  if (entry.type === undefined) {
    throw new MigrationError('Unknown type');
  }
  if (account.counter !== undefined) {
    entry.counter = account.counter;
  }
  return entry;
}

/** A migration link of one code (a transfer of batch size 1) holding the accounts in list order. */
export function buildMigrationUri(accounts: readonly MigrationAccount[]): string {
  const bytes = encodePayload({
    otpParameters: accounts.map(toOtpParameters),
    version: 1,
    batchSize: 1,
    batchIndex: 0,
  });
  return `${MIGRATION_PREFIX}?data=${encodeURIComponent(toBase64(bytes))}`;
}
