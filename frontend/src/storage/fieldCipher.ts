import * as vaultCrypto from '../crypto/index';
import type { EncryptionConfig, PasswordInput } from '../crypto/index';
import { listedProperties } from './fieldEncryptionMap';

/** The vault operations the storage service relies on. */
export type VaultCrypto = Pick<
  typeof vaultCrypto,
  | 'newEncryptionConfig'
  | 'restoreEncryptionConfig'
  | 'readStoredConfig'
  | 'toStoredConfig'
  | 'encryptSecretPart'
  | 'decryptSecretPart'
  | 'parseEnvelope'
  | 'randomIv'
>;

export const defaultVaultCrypto: VaultCrypto = vaultCrypto;

type JsonRecord = Record<string, unknown>;

const DECRYPTED = '__decrypted';
const ENCRYPTED = '__encrypted';
const ENCRYPTION_CONFIG = '__encryptionConfig';

export class VaultLockedError extends Error {
  override name = 'VaultLockedError';
  constructor() {
    super('No password: the vault is locked');
  }
}

export function hasPassword(password: PasswordInput): boolean {
  return password !== null && password !== undefined && password.length > 0;
}

function isRecord(value: unknown): value is JsonRecord {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function ownSecret(value: unknown, member: string): value is JsonRecord {
  return isRecord(value) && Object.hasOwn(value, member);
}

/** JSON round trip: byte arrays become index objects, undefined members disappear. */
function jsonCopy(value: unknown): unknown {
  const text = JSON.stringify(value);
  return text === undefined ? undefined : JSON.parse(text);
}

/** The elements of a listed member; a single value counts as a list of one. */
function listedElements(copy: JsonRecord, property: string): unknown[] {
  if (!Object.hasOwn(copy, property)) {
    return [];
  }
  const member = copy[property];
  return Array.isArray(member) ? member : [member];
}

/**
 * The stored form of a value: its own secret part and those of its listed members become envelopes under one
 * fresh configuration. Existing members keep their places; new ones go last, the configuration before `__encrypted`.
 */
export async function encryptValue(
  value: unknown,
  mapKey: string,
  password: PasswordInput,
  ops: VaultCrypto = defaultVaultCrypto,
): Promise<unknown> {
  if (!hasPassword(password)) {
    throw new VaultLockedError();
  }
  const copy = jsonCopy(value);
  if (!isRecord(copy)) {
    throw new Error('Only a record can be stored encrypted');
  }
  const config: EncryptionConfig = await ops.newEncryptionConfig(password);
  copy[ENCRYPTION_CONFIG] = ops.toStoredConfig(config);
  if (ownSecret(copy, DECRYPTED)) {
    copy[ENCRYPTED] = await ops.encryptSecretPart(
      copy[DECRYPTED],
      config,
      config.encryptionIv ?? ops.randomIv(),
    );
    delete copy[DECRYPTED];
  }
  for (const property of listedProperties(mapKey) ?? []) {
    for (const element of listedElements(copy, property)) {
      if (ownSecret(element, DECRYPTED)) {
        element[ENCRYPTED] = await ops.encryptSecretPart(element[DECRYPTED], config, ops.randomIv());
        delete element[DECRYPTED];
      }
    }
  }
  return copy;
}

/** The read form: `__decrypted` restored beside every `__encrypted`. Throws on any envelope it cannot open. */
export async function decryptValue(
  value: unknown,
  mapKey: string,
  useRecordConfig: boolean,
  password: PasswordInput,
  ops: VaultCrypto = defaultVaultCrypto,
): Promise<unknown> {
  const copy = jsonCopy(value);
  if (!isRecord(copy)) {
    return copy;
  }
  let recordKey: Promise<CryptoKey | null> | undefined;
  const keyFor = async (envelopeConfig: Parameters<VaultCrypto['restoreEncryptionConfig']>[1]) => {
    if (!hasPassword(password)) {
      throw new VaultLockedError();
    }
    if (!useRecordConfig) {
      return (await ops.restoreEncryptionConfig(password, envelopeConfig)).encryptionKey;
    }
    // One restore for the whole value, however many records it holds.
    recordKey ??= ops
      .restoreEncryptionConfig(password, ops.readStoredConfig(copy[ENCRYPTION_CONFIG]))
      .then((config) => config.encryptionKey);
    return recordKey;
  };
  const open = async (holder: JsonRecord) => {
    const envelope = ops.parseEnvelope(String(holder[ENCRYPTED]));
    const key = await keyFor(envelope.encryptionConfig);
    holder[DECRYPTED] = await ops.decryptSecretPart(
      envelope.encryptedB64,
      key,
      envelope.encryptionConfig.encryptionIv,
    );
  };
  if (ownSecret(copy, ENCRYPTED)) {
    await open(copy);
  }
  const listed = listedProperties(mapKey);
  if (!listed) {
    console.log('No encryption spec, not decrypting');
    return copy;
  }
  for (const property of listed) {
    const member = copy[property];
    if (Array.isArray(member)) {
      for (const element of member) {
        if (ownSecret(element, ENCRYPTED)) {
          await open(element);
        }
      }
    }
  }
  return copy;
}
