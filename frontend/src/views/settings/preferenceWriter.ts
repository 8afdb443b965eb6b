import type { UserPreferences, UserPreferencesValue } from '../../stores/preferences';

/** The settings' controls share one trailing delay, so a burst of changes becomes one stored document. */
export const PREFERENCE_WRITE_DELAY = 600;

export interface WriterClock {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const realClock: WriterClock = {
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

type Field = keyof UserPreferencesValue & string;

export interface PreferenceWriter {
  /**
   * Stores the field's value once no other write has come for the delay. Only the last call's field is passed
   * on, which is enough: `setKey` writes the whole record, earlier changes of the burst included. A null value
   * is ignored.
   */
  write<K extends Field>(field: K, value: UserPreferencesValue[K] | null | undefined): void;
  /** Runs a pending write now (the view closing); resolves when it is stored. */
  flush(): Promise<void>;
  /** Drops a pending write (everything is about to be deleted). */
  cancel(): void;
  isPending(): boolean;
}

export function createPreferenceWriter(
  preferences: Pick<UserPreferences, 'setKey'>,
  clock: WriterClock = realClock,
  delay = PREFERENCE_WRITE_DELAY,
): PreferenceWriter {
  let timer: unknown;
  let pending: (() => Promise<void>) | null = null;

  function run(): Promise<void> {
    const write = pending;
    pending = null;
    timer = undefined;
    return write ? write() : Promise.resolve();
  }

  return {
    write(field, value) {
      if (value === null || value === undefined) {
        return;
      }
      if (timer !== undefined) {
        clock.clearTimeout(timer);
      }
      pending = () => preferences.setKey(field, value);
      timer = clock.setTimeout(() => void run(), delay);
    },
    flush() {
      if (timer !== undefined) {
        clock.clearTimeout(timer);
      }
      return run();
    },
    cancel() {
      if (timer !== undefined) {
        clock.clearTimeout(timer);
      }
      timer = undefined;
      pending = null;
    },
    isPending: () => pending !== null,
  };
}
