/** What a holder of a secret runs when the vault locks: it forgets the secret, synchronously. */
export type LockedListener = () => void;

/**
 * The one `locked` event. Every holder of a secret (the token records and codes, the key-derivation cache, the
 * code cache, the edited key, the user store's password) subscribes itself and clears itself when it fires, so a
 * lock leaves no secret reachable without the lock having to know who holds one.
 */
export interface VaultLock {
  /** Returns the function that ends the subscription. */
  onLocked(listener: LockedListener): () => void;
  /** Announces the lock to every subscriber, in subscription order. */
  lock(): void;
}

export function createVaultLock(): VaultLock {
  const listeners = new Set<LockedListener>();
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
  };
}

/** The page's one lock event. */
export const vaultLock: VaultLock = createVaultLock();
