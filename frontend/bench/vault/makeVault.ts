// Benchmark vaults made by the application's own code: the storage service and its encryption write the witness,
// the synchronisation configuration and a vault of brand-named tokens exactly as a first unlock and the add flow
// would. The result is each storage key's stored text, for a data folder or a page's web storage.
import { readable } from 'svelte/store';
import { ulid } from 'ulid';
import { appConfig, newDefaultToken, OP_CREATED, OP_DELETED } from '../../src/config/appConfig';
import { createLocalSecureStore, KeychainStorageDriver, StorageService } from '../../src/storage/index';
import { createVaultLock } from '../../src/session/vaultLock';
import { createSyncConfigStoreInstance } from '../../src/sync/syncConfigStore';
import { base32Encode } from '../../src/tokens/base32';
import { indexBrandCatalogue, TokensStore } from '../../src/tokens/index';
import type { TokenRecord } from '../../src/model/tokenRecord';
import { uuidV4 } from '../../src/utils/uuid';

/** A web storage held in memory, so that a vault of any size can be made and handed over. */
class MemoryStorage implements Storage {
  #items = new Map<string, string>();
  get length(): number {
    return this.#items.size;
  }
  key(index: number): string | null {
    return [...this.#items.keys()][index] ?? null;
  }
  getItem(name: string): string | null {
    return this.#items.get(name) ?? null;
  }
  setItem(name: string, value: string): void {
    this.#items.set(name, String(value));
  }
  removeItem(name: string): void {
    this.#items.delete(name);
  }
  clear(): void {
    this.#items.clear();
  }
  entries(): [string, string][] {
    return [...this.#items.entries()];
  }
}

export interface VaultRequest {
  count: number;
  password: string;
  /** The brand catalogue file as the build generates it. */
  catalogue: unknown;
  /** Tokens of known names and keys (tests); without them, `count` brand-named tokens with random keys. */
  tokens?: { name: string; key: string; deleted?: boolean; pinned?: boolean }[];
}

export interface MadeVault {
  /** Stored text by storage key (no prefix). */
  entries: Record<string, string>;
  bytes: number;
  ms: number;
}

const MAX_NAME = 50;

/** Catalogue names in catalogue order; once every brand is used, the round number follows the name. */
function brandName(names: string[], index: number): string {
  const round = Math.floor(index / names.length);
  const name = names[index % names.length];
  const suffix = round === 0 ? '' : ` ${round + 1}`;
  return name.slice(0, MAX_NAME - suffix.length).trim() + suffix;
}

async function makeVault({ count, password, catalogue, tokens: given }: VaultRequest): Promise<MadeVault> {
  const started = performance.now();
  const memory = new MemoryStorage();
  const storage = new StorageService(new KeychainStorageDriver(createLocalSecureStore(memory)));
  await storage.init(appConfig.storageKeyPrefix);
  storage.setUserStore(readable({ password: new TextEncoder().encode(password) }));

  // As a first unlock does: the witness, then a new synchronisation configuration.
  const witness = await storage.setKey(appConfig.witnessStorageKey, {
    __decrypted: { witness: appConfig.witnessValue },
  });
  if (!witness.ok) {
    throw new Error(`witness not written: ${witness.reason}`);
  }
  const syncConfig = createSyncConfigStoreInstance(() => storage);
  if ((await syncConfig.load(() => ulid().toLowerCase())) !== 'created') {
    throw new Error('synchronisation configuration not created');
  }
  const index = indexBrandCatalogue(catalogue);
  const tokens = new TokensStore(
    storage,
    { syncDown: async () => false, syncUp: async () => false },
    syncConfig,
    { loadCatalogue: async () => index, lock: createVaultLock() },
  );
  const names = index.entries.map((entry) => entry.name).filter((name) => name.trim() !== '');
  const now = Date.now();
  const wanted =
    given ??
    Array.from({ length: count }, (_, position) => ({
      name: brandName(names, position),
      key: base32Encode(crypto.getRandomValues(new Uint8Array(16))),
      deleted: false,
      pinned: false,
    }));
  const records: TokenRecord[] = wanted.map(({ name, key, deleted, pinned }) => ({
    ...newDefaultToken(),
    id: uuidV4(),
    pinned: pinned === true,
    lastOp: deleted ? OP_DELETED : OP_CREATED,
    cts: now,
    mts: now,
    __decrypted: {
      name,
      key,
      group: 'default',
      icon: '',
      iconName: '',
    },
  }));
  await tokens.updateIcons(records);
  tokens.setTokensConfig(records);
  const saved = await tokens.saveToStorage(false);
  if (!saved.ok) {
    throw new Error(`vault not written: ${saved.detail}`);
  }

  const entries: Record<string, string> = {};
  let bytes = 0;
  for (const [name, text] of memory.entries()) {
    entries[name.slice(appConfig.storageKeyPrefix.length)] = text;
    bytes += text.length;
  }
  return { entries, bytes, ms: Math.round(performance.now() - started) };
}

Object.assign(window, { makeVault });
document.body.dataset.ready = 'true';
