import { appConfig } from '../config/appConfig';

export interface PasswordAttemptOptions {
  /** Wrong passwords in a row that are still answered; the next one starts the lock-out. */
  maxFailures?: number;
  lockoutMs?: number;
  now?: () => number;
}

/**
 * Wrong vault passwords in a row, wherever they were typed (the unlock prompt, the current password of a password
 * change): one count and one lock-out, so no screen can be used to try passwords faster than the prompt allows.
 */
export interface PasswordAttempts {
  /** Wrong passwords since the last right one or the end of a lock-out. */
  failures(): number;
  isLockedOut(): boolean;
  /** Milliseconds until the lock-out ends; 0 when there is none. */
  lockoutRemaining(): number;
  /** Counts a wrong password; true when this one starts the lock-out. */
  recordFailure(): boolean;
  recordSuccess(): void;
}

export function createPasswordAttempts(options: PasswordAttemptOptions = {}): PasswordAttempts {
  const maxFailures = options.maxFailures ?? appConfig.passwordFailMaxCount;
  const lockoutMs = options.lockoutMs ?? appConfig.passwordTooManyFailsDelay;
  const now = options.now ?? (() => Date.now());
  let failures = 0;
  let lockedUntil = 0;

  // A lock-out that has run out ends with the count at zero, whoever asks first.
  function expire(): void {
    if (lockedUntil !== 0 && now() >= lockedUntil) {
      lockedUntil = 0;
      failures = 0;
    }
  }

  return {
    failures() {
      expire();
      return failures;
    },
    isLockedOut() {
      expire();
      return lockedUntil !== 0;
    },
    lockoutRemaining() {
      expire();
      return lockedUntil === 0 ? 0 : lockedUntil - now();
    },
    recordFailure() {
      expire();
      failures += 1;
      if (lockedUntil === 0 && failures > maxFailures) {
        lockedUntil = now() + lockoutMs;
        return true;
      }
      return false;
    },
    recordSuccess() {
      failures = 0;
      lockedUntil = 0;
    },
  };
}

/** The page's one count of wrong passwords. */
export const passwordAttempts: PasswordAttempts = createPasswordAttempts();
