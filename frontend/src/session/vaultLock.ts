/** What a holder of a secret runs when the vault locks: it forgets the secret, synchronously. */
export type LockedListener = () => void;

/**
 * The one `locked` event. Every holder of a secret (the token records and codes, the key-derivation cache, the
 * code cache, the edited key, the user store's password, the synchronisation access key, the passwords typed into
 * the change-password view) subscribes itself and clears itself when it fires, so a lock leaves no secret reachable
 * without the lock having to know who holds one.
 */
export interface VaultLock {
  /** Returns the function that ends the subscription. */
  onLocked(listener: LockedListener): () => void;
  /** Announces the lock to every subscriber, in subscription order. */
  lock(): void;
  /**
   * Runs work that must end under the password it started with (a password change): the auto-lock and whatever
   * else asks `whenReleased` waits until it has ended.
   */
  hold<T>(work: () => Promise<T>): Promise<T>;
  isHeld(): boolean;
  /** Resolves once no held work runs. */
  whenReleased(): Promise<void>;
}

export function createVaultLock(): VaultLock {
  const listeners = new Set<LockedListener>();
  let held = 0;
  let waiting: (() => void)[] = [];
  return {
    onLocked(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    lock() {
      for (const listener of [...listeners]) {
        try {
          listener();
        } catch (error) {
          // One holder that fails must not keep the others holding their secrets.
          console.error(
            'Lock: a holder could not clear itself',
            error instanceof Error ? error.name : typeof error,
          );
        }
      }
    },
    async hold(work) {
      held += 1;
      try {
        return await work();
      } finally {
        held -= 1;
        if (held === 0) {
          const released = waiting;
          waiting = [];
          released.forEach((resolve) => resolve());
        }
      }
    },
    isHeld: () => held > 0,
    whenReleased: () =>
      held === 0 ? Promise.resolve() : new Promise<void>((resolve) => waiting.push(resolve)),
  };
}

/** The page's one lock event. */
export const vaultLock: VaultLock = createVaultLock();
