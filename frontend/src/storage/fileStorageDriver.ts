import { DirectoryKind, hostBridge, type HostBridge } from '../host/hostBridge';
import { assertStorageKey } from './storageKey';
import {
  COPY_KEY_NOT_FOUND,
  parseStoredText,
  storedTextHoldsValue,
  UnreadableKeyError,
  type StorageDriver,
  type StorageInfo,
} from './storageDriver';

type HostFiles = Pick<HostBridge, 'commandLine' | 'paths' | 'files'>;

function customDataDir(matches: unknown): string | null {
  const value = (matches as { args?: Record<string, { value?: unknown }> } | null)?.args?.['data-dir']?.value;
  return typeof value === 'string' && value !== '' ? value : null;
}

/** Desktop driver: one compact-JSON file per key in the data folder, through the host's file commands. */
export class FileStorageDriver implements StorageDriver {
  #host: HostFiles;
  #dataDir: string | undefined;
  #prefix = 'zemo';
  // Each join is a round trip to the host, and every read or write of a key needs its path: joined once a key.
  #paths = new Map<string, string>();

  constructor(host: HostFiles = hostBridge) {
    this.#host = host;
  }

  async init(prefix?: string): Promise<void> {
    let dataDir: string | null = null;
    try {
      dataDir = customDataDir(await this.#host.commandLine.getMatches());
    } catch (error) {
      console.error(error);
    }
    if (dataDir) {
      console.log('Using custom data dir', dataDir);
    } else {
      dataDir = await this.#host.paths.resolveDirectory(DirectoryKind.AppData);
      console.log('Using default data dir', dataDir);
    }
    this.#dataDir = dataDir;
    this.#paths = new Map();
    if (prefix) {
      this.#prefix = prefix;
    }
    await this.#host.files.createDirectory(await this.#folderPath(), { recursive: true });
  }

  async setKey(key: string, value: unknown): Promise<void> {
    const text = JSON.stringify(value);
    if (text === undefined) {
      throw new Error(`Storage value of ${key} has no JSON form`);
    }
    await this.#host.files.writeTextFile(await this.#filePath(key), text, { append: false });
  }

  async setText(key: string, text: string): Promise<void> {
    await this.#host.files.writeTextFile(await this.#filePath(key), text, { append: false });
  }

  async getKey<D = null>(
    key: string,
    defaultValue: D = null as D,
    peek?: (text: string) => void,
  ): Promise<unknown> {
    const read = await this.#readText(key);
    if (read !== null) {
      peek?.(read.text);
    }
    const value = read === null ? undefined : parseStoredText(key, read.text);
    return value === undefined ? defaultValue : value;
  }

  async getText(key: string): Promise<string | null> {
    return (await this.#readText(key))?.text ?? null;
  }

  /** The file's bytes go to the other file as they are: a large vault is not parsed and serialised again. */
  async copyKey(from: string, to: string): Promise<void> {
    const read = await this.#readText(from);
    if (read === null || !storedTextHoldsValue(from, read.text)) {
      throw new Error(COPY_KEY_NOT_FOUND);
    }
    await this.#host.files.writeTextFile(await this.#filePath(to), read.bytes, { append: false });
  }

  /** The file's text and bytes, or null for a missing file; a file that exists and cannot be read throws. */
  async #readText(key: string): Promise<{ text: string; bytes: Uint8Array } | null> {
    const path = await this.#filePath(key);
    let bytes: Uint8Array;
    try {
      bytes = await this.#host.files.readTextFile(path);
    } catch (error) {
      if (await this.#existsQuietly(path)) {
        throw new UnreadableKeyError(key, error);
      }
      return null;
    }
    try {
      return { text: new TextDecoder('utf-8', { fatal: true }).decode(bytes), bytes };
    } catch (error) {
      throw new UnreadableKeyError(key, error);
    }
  }

  async hasKey(key: string): Promise<boolean> {
    return this.#host.files.exists(await this.#filePath(key));
  }

  async removeKey(key: string): Promise<void> {
    await this.#host.files.remove(await this.#filePath(key));
  }

  /** Afterwards the data folder is gone: a folder that is still there, or cannot be told gone, is a failure. */
  async clear(): Promise<void> {
    const folder = await this.#folderPath();
    if (await this.#host.files.exists(folder)) {
      await this.#host.files.remove(folder, { recursive: true });
    }
    if (await this.#host.files.exists(folder)) {
      throw new Error('Storage folder still present after removal');
    }
  }

  info(): StorageInfo {
    return { dataDir: this.#dataDir as string };
  }

  #folderPath(): Promise<string> {
    return this.#host.paths.join(this.#requireDataDir(), this.#prefix);
  }

  async #filePath(key: string): Promise<string> {
    assertStorageKey(key);
    // Taken before the wait: a join that an `init` overtakes lands in the map that init dropped.
    const paths = this.#paths;
    const known = paths.get(key);
    if (known !== undefined) {
      return known;
    }
    const path = await this.#host.paths.join(this.#requireDataDir(), this.#prefix, `${key}.txt`);
    paths.set(key, path);
    return path;
  }

  #requireDataDir(): string {
    if (this.#dataDir === undefined) {
      throw new Error('Storage folder is not set up');
    }
    return this.#dataDir;
  }

  async #existsQuietly(path: string): Promise<boolean> {
    try {
      return await this.#host.files.exists(path);
    } catch {
      return true;
    }
  }
}
