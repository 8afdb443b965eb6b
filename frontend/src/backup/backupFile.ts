// Reading a backup file back: its checks, then its decryption with a given password.
import { ENCRYPTION_FORMAT, READABLE_ENCRYPTION_FORMATS } from '../crypto/constants';
import {
  bytesEqual,
  EncryptionFormatError,
  fromBase64,
  hasReusedEnvelope,
  parseEnvelope,
  readStoredConfig,
  restoreEncryptionConfig,
  type PasswordInput,
} from '../crypto/index';
import { translateWithArgs, translate } from '../i18n/index';
import { decryptValue } from '../storage/fieldCipher';
import { resolveMapKey } from '../storage/fieldEncryptionMap';

/** A backup of thousands of tokens is a few megabytes; anything larger is refused before it is parsed. */
export const MAX_BACKUP_BYTES = 10 * 1024 * 1024;

/** An import that cannot go on; `cause` is the text shown in parentheses after the import error, if any. */
export class BackupImportError extends Error {
  override name = 'BackupImportError';
  constructor(readonly causeText?: string) {
    super(causeText ?? 'Backup not readable');
  }
}

type JsonRecord = Record<string, unknown>;

const isRecord = (value: unknown): value is JsonRecord =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** The `state` of a backup file that passed every check; no secret part in it is in clear. */
export interface BackupState extends JsonRecord {
  format: number;
  __encrypted: string;
  __encryptionConfig: JsonRecord;
  config: JsonRecord[];
}

const invalidData = () => new BackupImportError(translate('io.importErrorInvalidData'));

/** Written by a later version in an encryption format this one cannot read. */
const unknownFormat = () => new BackupImportError(translate('io.encryptionFormatError'));

/** A file no password opens: saying so spares the user a hunt for another password. */
export const damagedBackup = () => new BackupImportError(translate('io.importErrorDamaged'));

// The wrapped data key: the JSON text of 32 byte values (65 to 129 bytes) and the 16-byte tag.
const WRAPPED_KEY_BYTES = { min: 65 + 16, max: 129 + 16 };

function wrappedKeyLength(text: string): number {
  try {
    return fromBase64(text).length;
  } catch {
    return 0;
  }
}

/**
 * Whether the file's configuration could open with some password: salts, wrapping IV and a wrapped key of the
 * right size present, in a format this version reads, and the same as the vault's own envelope repeats (one write
 * gives both). One that cannot is damaged or too new, and no password will ever open it.
 */
function openability(stored: JsonRecord, vaultEnvelope: string): 'openable' | 'unknownFormat' | 'damaged' {
  const config = readStoredConfig(stored);
  if (!READABLE_ENCRYPTION_FORMATS.includes(config.format)) {
    return 'unknownFormat';
  }
  const keyLength = wrappedKeyLength(config.encryptedEncryptionKey);
  if (
    config.passwordSalt.length === 0 ||
    config.passwordStretchSalt.length === 0 ||
    config.userStretchedIv.length === 0 ||
    keyLength < WRAPPED_KEY_BYTES.min ||
    keyLength > WRAPPED_KEY_BYTES.max
  ) {
    return 'damaged';
  }
  let repeated;
  try {
    repeated = parseEnvelope(vaultEnvelope).encryptionConfig;
  } catch (error) {
    return error instanceof EncryptionFormatError ? 'unknownFormat' : 'damaged';
  }
  const same =
    repeated.encryptedEncryptionKey === config.encryptedEncryptionKey &&
    bytesEqual(repeated.passwordSalt, config.passwordSalt) &&
    bytesEqual(repeated.passwordStretchSalt, config.passwordStretchSalt) &&
    bytesEqual(repeated.userStretchedIv, config.userStretchedIv);
  return same ? 'openable' : 'damaged';
}

/**
 * Parses and checks a backup file's text. The vault's own envelope and its configuration must be there, every
 * record must carry its own envelope, and any `__decrypted` member is dropped: a crafted file of records in
 * clear must not reach the merge.
 */
export function readBackupState(text: string): BackupState {
  if (text.length > MAX_BACKUP_BYTES) {
    throw new BackupImportError(translate('io.importErrorFileTooLarge'));
  }
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    // The file's content is never quoted.
    throw new BackupImportError();
  }
  const state = isRecord(parsed) ? parsed.state : undefined;
  if (!isRecord(state)) {
    throw invalidData();
  }
  const format = state.format;
  if (Number.isInteger(format) && (format as number) > ENCRYPTION_FORMAT) {
    throw new BackupImportError(translateWithArgs('io.importErrorFormatTooRecent', [String(format)]));
  }
  if (!Number.isInteger(format) || (format as number) < 1) {
    throw invalidData();
  }
  const config = state.config ?? [];
  if (
    !isRecord(state.__encryptionConfig) ||
    typeof state.__encrypted !== 'string' ||
    state.__encrypted === '' ||
    !Array.isArray(config) ||
    !config.every((record) => isRecord(record) && typeof record.__encrypted === 'string')
  ) {
    throw invalidData();
  }
  // No password opens these: asking for another one would lead nowhere.
  const openable = openability(state.__encryptionConfig, state.__encrypted);
  if (openable === 'unknownFormat') {
    throw unknownFormat();
  }
  if (openable === 'damaged') {
    throw damagedBackup();
  }
  const envelopes = [state.__encrypted, ...(config as JsonRecord[]).map((record) => record.__encrypted)];
  if (hasReusedEnvelope(envelopes)) {
    throw new BackupImportError(translate('io.importErrorReusedEnvelope'));
  }
  const records = (config as JsonRecord[]).map(({ __decrypted: _dropped, ...record }) => record);
  const { __decrypted: _dropped, ...clean } = state;
  return { ...clean, format: format as number, config: records } as BackupState;
}

/** Whether the password unwraps the backup's data key: the one question an earlier password answers. */
export async function opensWith(state: BackupState, password: PasswordInput): Promise<boolean> {
  try {
    const config = await restoreEncryptionConfig(password, readStoredConfig(state.__encryptionConfig));
    return config.encryptionKey !== null;
  } catch {
    return false;
  }
}

/** The records of a backup whose secret parts opened, and how many did not. */
export interface OpenedBackup {
  records: JsonRecord[];
  /** The place (from 1) of each opened record in the file. */
  positions: number[];
  unreadable: number;
}

/**
 * The records of a checked backup, their secret parts opened with the password. Throws when the vault's own
 * envelope or its data key does not open. A record whose own envelope does not open (a damaged file) is left
 * out and counted: it can neither replace nor delete a token, and one bad record must not make every other
 * token of the backup unrecoverable.
 */
export async function decryptBackupRecords(
  state: BackupState,
  password: PasswordInput,
): Promise<OpenedBackup> {
  let opened: unknown;
  try {
    opened = await decryptValue(state, resolveMapKey('secrets', null), true, password);
  } catch (error) {
    // Called once the password unwrapped the data key: what still does not open is damaged (or too new).
    throw error instanceof EncryptionFormatError ? unknownFormat() : damagedBackup();
  }
  if (!isRecord(opened) || !Array.isArray(opened.config)) {
    throw damagedBackup();
  }
  const all = opened.config as unknown[];
  const records: JsonRecord[] = [];
  const positions: number[] = [];
  all.forEach((record, index) => {
    if (isRecord(record) && isRecord(record.__decrypted)) {
      records.push(record);
      positions.push(index + 1);
    }
  });
  return { records, positions, unreadable: all.length - records.length };
}
