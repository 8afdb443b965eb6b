import * as vaultCrypto from '../crypto/index';
import type { EncryptionConfig, PasswordInput, StoredEncryptionConfig } from '../crypto/index';
import { listedProperties } from './fieldEncryptionMap';
import { RecordStaging, stageRecord, type StagedRecord } from './recordStaging';
import type { SealedRecords } from './sealedRecords';

/** The vault operations the storage service relies on. */
export type VaultCrypto = Pick<
  typeof vaultCrypto,
  | 'startEncryptionConfig'
  | 'restoreEncryptionConfig'
  | 'readStoredConfig'
  | 'toStoredConfig'
  | 'sealSecretPart'
  | 'envelopeOf'
  | 'decryptSecretPart'
  | 'openSecretPart'
  | 'openInWorkers'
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

export class DataKeyError extends Error {
  override name = 'DataKeyError';
  constructor() {
    super('The data key cannot be unwrapped');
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

/**
 * How many records are sealed or opened at a time. All of a large vault at once kept every record's buffers,
 * texts and promises alive together, and the engine grew its heap to hold them; a few hundred at a time keep the
 * crypto thread busy just as well.
 */
export const RECORDS_IN_FLIGHT = 256;

/** Runs `work` on every item, at most `limit` at a time, batch after batch; rejects with the first failure. */
export async function inBatches<T>(
  items: readonly T[],
  limit: number,
  work: (item: T) => Promise<void>,
): Promise<void> {
  for (let start = 0; start < items.length; start += limit) {
    await Promise.all(items.slice(start, start + limit).map(work));
  }
}

/**
 * Runs `work` on every item, at most `limit` at a time, starting the next as soon as one ends: the page readies
 * the next records while the crypto thread opens the ones before. Rejects with the first failure, after which
 * nothing more starts.
 */
export async function inFlight<T>(
  items: readonly T[],
  limit: number,
  work: (item: T) => Promise<void>,
): Promise<void> {
  let next = 0;
  let failed = false;
  const runner = async () => {
    while (!failed && next < items.length) {
      const item = items[next++];
      try {
        await work(item);
      } catch (error) {
        failed = true;
        throw error;
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, runner));
}

function recordCopy(value: unknown): JsonRecord {
  const copy = jsonCopy(value);
  if (!isRecord(copy)) {
    throw new Error('Only a record can be stored encrypted');
  }
  return copy;
}

/** A record JSON copies member by member (no toJSON of its own). */
function plainRecord(value: unknown): value is JsonRecord {
  return isRecord(value) && typeof value.toJSON !== 'function';
}

/**
 * The value's JSON copy, the secret parts of its listed records taken as their JSON text (by element index per
 * listed member) instead of copied: a copy of every secret part of a large vault, to be thrown away once sealed,
 * was most of a save's own work. Anything unusual is copied whole, as JSON has it.
 */
function copyForSealing(
  value: unknown,
  listed: readonly string[],
): { copy: JsonRecord; secretTexts: Map<string, Map<number, string>> } {
  const secretTexts = new Map<string, Map<number, string>>();
  const source = value as JsonRecord;
  const members = listed.filter((property) => plainRecord(value) && Object.hasOwn(value, property));
  if (!plainRecord(value) || members.some((property) => !Array.isArray(source[property]))) {
    return { copy: recordCopy(value), secretTexts };
  }
  const outline: JsonRecord = { ...source };
  for (const property of members) {
    const texts = new Map<number, string>();
    outline[property] = (source[property] as unknown[]).map((element, index) => {
      if (!plainRecord(element) || !Object.hasOwn(element, DECRYPTED)) {
        return element;
      }
      const text = JSON.stringify(element[DECRYPTED]) as string | undefined;
      if (text !== undefined) {
        texts.set(index, text);
      }
      // An undefined member is left out, as JSON leaves it.
      return { ...element, [DECRYPTED]: undefined };
    });
    secretTexts.set(property, texts);
  }
  return { copy: recordCopy(outline), secretTexts };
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
 * One secret part to seal in a write: where it goes, the object it came from, its JSON text (when known before
 * sealing) and the IV it is sealed with.
 */
interface SealingPart {
  holder: JsonRecord;
  source: object | null;
  plain: string;
  iv: Uint8Array;
  sealed: string;
}

/**
 * The stored form of a value: its own secret part and those of its listed members become envelopes under one
 * fresh configuration. Existing members keep their places; new ones go last, the configuration before `__encrypted`.
 * With `records` (made under this password), the data key is theirs and a listed element whose secret part is
 * unchanged since it was sealed keeps its ciphertext: only its envelope is written anew, naming this configuration.
 */
export async function encryptValue(
  value: unknown,
  mapKey: string,
  password: PasswordInput,
  ops: VaultCrypto = defaultVaultCrypto,
  records: SealedRecords | null = null,
): Promise<unknown> {
  if (!hasPassword(password)) {
    throw new VaultLockedError();
  }
  // The derivation is handed to a worker first: this thread copies the value and seals its records under the
  // data key while it runs. Only the envelopes, which name the finished configuration, wait for it.
  const started = records
    ? ops.startEncryptionConfig(password, records.dataKey)
    : ops.startEncryptionConfig(password);
  // Each is awaited below; a write that fails before then must not leave their rejections unheard.
  started.dataKey.catch(() => undefined);
  started.config.catch(() => undefined);
  const listed = listedProperties(mapKey) ?? [];
  const { copy, secretTexts } = copyForSealing(value, listed);
  const sealing: SealingPart[] = [];
  const fresh = (holder: JsonRecord, source: object | null, iv: Uint8Array): SealingPart => ({
    holder,
    source,
    plain: '',
    iv,
    sealed: '',
  });
  if (ownSecret(copy, DECRYPTED)) {
    sealing.push(fresh(copy, null, started.encryptionIv));
  }
  const taken = new Set<unknown>();
  for (const property of listed) {
    // The copy keeps every element in its place: the original of each is found by its index.
    const originals = listedElements(value as JsonRecord, property);
    const texts = secretTexts.get(property);
    listedElements(copy, property).forEach((element, index) => {
      const text = texts?.get(index);
      if (!isRecord(element) || (text === undefined && !ownSecret(element, DECRYPTED))) {
        return;
      }
      const original = originals[index];
      const source = isRecord(original) && isRecord(original[DECRYPTED]) ? original[DECRYPTED] : null;
      const part = fresh(element, source, new Uint8Array(0));
      if (text !== undefined) {
        part.plain = text;
      } else if (records && source) {
        part.plain = JSON.stringify(element[DECRYPTED]);
      }
      if (records && source) {
        const kept = records.reusable(source, part.plain, taken);
        if (kept) {
          part.sealed = kept.sealed;
          part.iv = kept.iv;
        }
      }
      if (part.sealed === '') {
        part.iv = ops.randomIv();
      }
      sealing.push(part);
    });
  }
  const dataKey = await started.dataKey;
  const toSeal = sealing.filter((part) => part.sealed === '');
  // Records in batches: one by one costs a trip through the page's task queue each, all at once the memory of all.
  await inBatches(toSeal, RECORDS_IN_FLIGHT, async (part) => {
    part.sealed = Object.hasOwn(part.holder, DECRYPTED)
      ? await ops.sealSecretPart(part.holder[DECRYPTED], dataKey, part.iv)
      : await ops.sealSecretPart(undefined, dataKey, part.iv, part.plain);
  });
  const config: EncryptionConfig = await started.config;
  copy[ENCRYPTION_CONFIG] = ops.toStoredConfig(config);
  records?.wrappedInto(config.encryptedEncryptionKey);
  for (const part of sealing) {
    part.holder[ENCRYPTED] = ops.envelopeOf(part.sealed, config, part.iv);
    delete part.holder[DECRYPTED];
    if (records && part.source && part.plain !== '') {
      records.remember(part.source, part.plain, part.sealed, part.iv);
    }
  }
  return copy;
}

/**
 * Hands a decrypting read's data key (and the wrapped key naming it) to whoever keeps sealed records between
 * writes: the records it answers remember what each element was opened from. Null keeps nothing.
 */
export type KeepSealed = (dataKey: CryptoKey, wrappedKey: string) => SealedRecords | null;

/** Secret parts that arrive in clear are never trusted: only what an envelope holds becomes `__decrypted`. */
function dropPlaintext(holder: unknown): void {
  if (isRecord(holder)) {
    delete holder[DECRYPTED];
  }
}

/**
 * The read form: `__decrypted` restored beside every `__encrypted`; any `__decrypted` that came with the value is
 * dropped first. The value's own envelope must open, and the data key must unwrap, or this throws. An element
 * of a listed member whose own envelope does not open keeps its envelope and gets no `__decrypted`: one damaged
 * record does not make the others unreadable, and its stored form stays as it was. `owned`: the value was parsed
 * from stored text for this call and nothing else holds it, so it becomes the read form itself. `staging`: the
 * envelopes of its records, read beforehand (`stageSealedRecords` on this same value).
 */
export async function decryptValue(
  value: unknown,
  mapKey: string,
  useRecordConfig: boolean,
  password: PasswordInput,
  ops: VaultCrypto = defaultVaultCrypto,
  owned = false,
  keep: KeepSealed | null = null,
  staging: RecordStaging | null = null,
): Promise<unknown> {
  // A value parsed for this call alone (`owned`) is read in place: copying a large vault held it twice.
  const copy = owned ? value : jsonCopy(value);
  if (!isRecord(copy)) {
    return copy;
  }
  const listed = listedProperties(mapKey);
  dropPlaintext(copy);
  for (const property of listed ?? []) {
    const member = copy[property];
    if (Array.isArray(member)) {
      member.forEach(dropPlaintext);
    }
  }
  let recordKey: Promise<CryptoKey | null> | undefined;
  // Without the record's configuration each envelope names its own; the envelopes of one write name the same
  // one, which is restored once.
  const envelopeKeys = new Map<string, Promise<CryptoKey | null>>();
  const envelopeKey = (envelopeConfig: StoredEncryptionConfig) => {
    const identity = JSON.stringify([
      envelopeConfig.encryptedEncryptionKey,
      [...envelopeConfig.passwordSalt],
      [...envelopeConfig.passwordStretchSalt],
      [...envelopeConfig.userStretchedIv],
      envelopeConfig.format,
    ]);
    let key = envelopeKeys.get(identity);
    if (!key) {
      key = ops.restoreEncryptionConfig(password, envelopeConfig).then((config) => config.encryptionKey);
      envelopeKeys.set(identity, key);
    }
    return key;
  };
  const keyFor = async (envelopeConfig: StoredEncryptionConfig | null) => {
    if (!hasPassword(password)) {
      throw new VaultLockedError();
    }
    // One restore for the whole value, however many records it holds.
    const key =
      useRecordConfig || !envelopeConfig
        ? await (recordKey ??= ops
            .restoreEncryptionConfig(password, ops.readStoredConfig(copy[ENCRYPTION_CONFIG]), keep !== null)
            .then((config) => config.encryptionKey))
        : await envelopeKey(envelopeConfig);
    if (!key) {
      // A data key that does not unwrap is a wrong password or a damaged configuration: nothing here can open.
      throw new DataKeyError();
    }
    return key;
  };
  const open = async (holder: JsonRecord) => {
    const envelope = ops.parseEnvelope(String(holder[ENCRYPTED]));
    const key = await keyFor(envelope.encryptionConfig);
    const secret = await ops.decryptSecretPart(
      envelope.encryptedB64,
      key,
      envelope.encryptionConfig.encryptionIv,
    );
    holder[DECRYPTED] = secret;
  };
  if (ownSecret(copy, ENCRYPTED)) {
    await open(copy);
  }
  if (!listed) {
    console.log('No encryption spec, not decrypting');
    return copy;
  }
  const sealed = sealedElements(copy, listed);
  if (useRecordConfig) {
    staging?.stop();
    await openRecords(sealed, () => keyFor(null), copy, ops, keep, staging);
    return copy;
  }
  await inFlight(sealed, RECORDS_IN_FLIGHT, (element) => openElement(element, open));
  return copy;
}

/** The elements of the listed members that hold an envelope of their own. */
function sealedElements(value: JsonRecord, listed: readonly string[]): JsonRecord[] {
  const sealed: JsonRecord[] = [];
  for (const property of listed) {
    const member = value[property];
    if (Array.isArray(member)) {
      for (const element of member) {
        if (ownSecret(element, ENCRYPTED)) {
          sealed.push(element);
        }
      }
    }
  }
  return sealed;
}

/**
 * Starts reading the envelopes of a stored value's records ahead of the read that opens them (while its key is
 * derived); null when the value has none.
 */
export function stageSealedRecords(
  value: unknown,
  mapKey: string,
  ops: VaultCrypto = defaultVaultCrypto,
): RecordStaging | null {
  const listed = listedProperties(mapKey);
  const sealed = isRecord(value) && listed ? sealedElements(value, listed) : [];
  return sealed.length > 0 ? new RecordStaging(sealed, ops) : null;
}

interface StagedHolder {
  holder: JsonRecord;
  staged: StagedRecord;
}

/**
 * Opens records sealed under the value's own data key: the key is restored once, each record then costs its
 * decryption alone (its envelope read beforehand where `staging` has it), in the crypto workers where they are
 * free, else on the page. A record that does not open keeps its envelope and no secret part, wherever it was
 * opened; without the key none opens.
 */
async function openRecords(
  sealed: JsonRecord[],
  valueKey: () => Promise<CryptoKey>,
  copy: JsonRecord,
  ops: VaultCrypto,
  keep: KeepSealed | null,
  staging: RecordStaging | null,
): Promise<void> {
  if (sealed.length === 0) {
    return;
  }
  let key: CryptoKey;
  try {
    key = await valueKey();
  } catch (error) {
    if (error instanceof VaultLockedError || error instanceof DataKeyError) {
      throw error;
    }
    return;
  }
  let records: SealedRecords | null | undefined;
  const adopt = (holder: JsonRecord, staged: StagedRecord, value: unknown, text: string) => {
    holder[DECRYPTED] = value;
    if (keep && isRecord(value)) {
      records ??= keep(key, ops.readStoredConfig(copy[ENCRYPTION_CONFIG]).encryptedEncryptionKey);
      // The text it was sealed from: the next write reuses the ciphertext only where the record's text is this.
      records?.remember(value, text, staged.sealedB64, staged.iv);
    }
  };
  const openOne = async ({ holder, staged }: StagedHolder) => {
    try {
      const { value, text } = await ops.openSecretPart(staged.sealed, key, staged.iv);
      adopt(holder, staged, value, text);
    } catch {
      delete holder[DECRYPTED];
    }
  };
  const entries: StagedHolder[] = [];
  for (const holder of sealed) {
    const envelope = holder[ENCRYPTED];
    try {
      entries.push({ holder, staged: staging?.take(holder, envelope) ?? stageRecord(String(envelope), ops) });
    } catch {
      delete holder[DECRYPTED];
    }
  }
  // The workers first, where there are any free; the page opens what they leave.
  const opening = ops.openInWorkers(
    key,
    entries.map(({ staged }) => staged),
    (index, text) => {
      const { holder, staged } = entries[index];
      try {
        adopt(holder, staged, JSON.parse(text), text);
      } catch {
        delete holder[DECRYPTED];
      }
    },
  );
  const left = opening ? (await opening).map((index) => entries[index]) : entries;
  await inFlight(left, RECORDS_IN_FLIGHT, openOne);
}

async function openElement(element: JsonRecord, open: (holder: JsonRecord) => Promise<void>): Promise<void> {
  try {
    await open(element);
  } catch (error) {
    if (error instanceof VaultLockedError || error instanceof DataKeyError) {
      throw error;
    }
    delete element[DECRYPTED];
  }
}
