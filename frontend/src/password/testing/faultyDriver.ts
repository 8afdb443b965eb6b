// A storage driver over a shared map of data files (key → JSON text) that fails or "crashes" where a test says.
import { parseStoredText, type StorageDriver, type StorageInfo } from '../../storage/storageDriver';

export interface DriverFaults {
  /** 1-based numbers of the writes that fail (nothing is written). Copies count as writes of their target. */
  failWrites?: number[];
  /** Fails the `attempt`-th write (1-based, since arming) of `key` when this answers true. */
  failWrite?: (key: string, attempt: number) => boolean;
  /** The process ends once this many writes have landed: every later call never answers. */
  crashAfterWrites?: number;
  /** Existence tests of these keys fail (the driver cannot tell). */
  failHasKey?: (key: string) => boolean;
  /** Every removal fails. */
  failRemovals?: boolean;
  /** Called as each write lands: a test acts in the middle of a change from here. */
  onWrite?: (write: WriteRecord) => void;
}

export interface WriteRecord {
  key: string;
  text: string;
}

const never = () => new Promise<never>(() => undefined);

export class FaultyDriver implements StorageDriver {
  readonly writes: WriteRecord[] = [];
  #faults: DriverFaults = {};
  #count = 0;
  #attempts = new Map<string, number>();
  #dead = false;
  #crashed: () => void = () => undefined;
  /** Resolves when the simulated process ends. */
  crashed: Promise<void> = Promise.resolve();

  constructor(readonly files: Map<string, string>) {}

  /** Faults count from here on, so a test can first unlock and set up as a user would. */
  arm(faults: DriverFaults): void {
    this.#faults = faults;
    this.#count = 0;
    this.#attempts.clear();
    this.writes.length = 0;
    this.crashed = new Promise((resolve) => (this.#crashed = resolve));
    if (faults.crashAfterWrites === 0) {
      this.#die();
    }
  }

  async init(): Promise<void> {}

  async setKey(key: string, value: unknown): Promise<void> {
    if (this.#dead) {
      return never();
    }
    this.#count += 1;
    const attempt = (this.#attempts.get(key) ?? 0) + 1;
    this.#attempts.set(key, attempt);
    if (this.#faults.failWrites?.includes(this.#count) || this.#faults.failWrite?.(key, attempt)) {
      throw new Error(`injected write failure ${this.#count} (${key})`);
    }
    const text = JSON.stringify(value);
    this.files.set(key, text);
    this.writes.push({ key, text });
    this.#faults.onWrite?.({ key, text });
    if (this.#count === this.#faults.crashAfterWrites) {
      this.#die();
    }
  }

  async getKey<D = null>(key: string, defaultValue: D = null as D): Promise<unknown> {
    if (this.#dead) {
      return never();
    }
    const text = this.files.get(key);
    if (text === undefined) {
      return defaultValue;
    }
    const value = parseStoredText(key, text);
    return value === undefined ? defaultValue : value;
  }

  async hasKey(key: string): Promise<boolean> {
    if (this.#dead) {
      return never();
    }
    if (this.#faults.failHasKey?.(key)) {
      throw new Error(`injected existence failure (${key})`);
    }
    return this.files.has(key);
  }

  async removeKey(key: string): Promise<void> {
    if (this.#dead) {
      return never();
    }
    if (this.#faults.failRemovals) {
      throw new Error(`injected removal failure (${key})`);
    }
    if (!this.files.delete(key)) {
      throw new Error(`no such file: ${key}`);
    }
  }

  async clear(): Promise<void> {
    this.files.clear();
  }

  info(): StorageInfo {
    return { dataDir: '/fault-table' };
  }

  #die(): void {
    this.#dead = true;
    this.#crashed();
  }
}
