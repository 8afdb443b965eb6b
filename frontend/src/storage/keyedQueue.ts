/**
 * Runs tasks on the same key strictly in call order; tasks on other keys run alongside. A task on every key
 * (`runExclusive`) waits for all that came before and holds back all that come after.
 */
export class KeyedQueue {
  #tails = new Map<string, Promise<unknown>>();
  #barrier: Promise<unknown> = Promise.resolve();

  run<T>(keys: readonly string[], task: () => Promise<T>): Promise<T> {
    const before = [this.#barrier, ...keys.map((key) => this.#tails.get(key))];
    const result = this.#after(before, task);
    for (const key of keys) {
      const tail = result.catch(() => undefined);
      this.#tails.set(key, tail);
      // Forget settled tails so the map does not grow with every key ever used.
      void tail.then(() => {
        if (this.#tails.get(key) === tail) {
          this.#tails.delete(key);
        }
      });
    }
    return result;
  }

  runExclusive<T>(task: () => Promise<T>): Promise<T> {
    const result = this.#after([this.#barrier, ...this.#tails.values()], task);
    this.#tails.clear();
    this.#barrier = result.catch(() => undefined);
    return result;
  }

  async #after<T>(before: readonly (Promise<unknown> | undefined)[], task: () => Promise<T>): Promise<T> {
    await Promise.all(before);
    return task();
  }
}
