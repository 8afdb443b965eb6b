import { TIMEOUT_NEVER } from '../config/appConfig';

export interface SessionTimerOptions {
  isLoggedIn: () => boolean;
  autoLockPeriod: () => number | undefined;
  searchClearPeriod: () => number | undefined;
  onAutoLock: () => void;
  onSearchClear: () => void;
  now?: () => number;
  /** How often the wall clock is compared while unlocked. */
  checkInterval?: number;
}

const DEFAULT_AUTO_LOCK = 600000;
const DEFAULT_SEARCH_CLEAR = 60000;

/**
 * The auto-lock and search auto-clear. Timers do not run during system sleep and are throttled in
 * hidden pages, so besides the timer the wall-clock time since the last activity is compared on every
 * check tick and whenever the page comes back (`checkNow`).
 */
export function createSessionTimers(options: SessionTimerOptions) {
  const now = options.now ?? (() => Date.now());
  let lastActivity = now();
  let autoLockTimer: ReturnType<typeof setTimeout> | undefined;
  let searchTimer: ReturnType<typeof setTimeout> | undefined;
  let checkTimer: ReturnType<typeof setInterval> | undefined;

  const lockPeriod = () => options.autoLockPeriod() ?? DEFAULT_AUTO_LOCK;

  function cancelAutoLock() {
    clearTimeout(autoLockTimer);
    clearInterval(checkTimer);
    autoLockTimer = undefined;
    checkTimer = undefined;
  }

  /** Whether the vault has stayed open past its period without activity. */
  function isDue(): boolean {
    const period = lockPeriod();
    return options.isLoggedIn() && period !== TIMEOUT_NEVER && now() - lastActivity >= period;
  }

  /** True when the vault has stayed open past its period; it is then locked. */
  function checkNow(): boolean {
    if (!isDue()) {
      return false;
    }
    cancelAutoLock();
    options.onAutoLock();
    return true;
  }

  function rearmAutoLock() {
    cancelAutoLock();
    const period = lockPeriod();
    if (!options.isLoggedIn() || period === TIMEOUT_NEVER) {
      return;
    }
    autoLockTimer = setTimeout(checkNow, period);
    checkTimer = setInterval(checkNow, options.checkInterval ?? 1000);
  }

  function rearmSearchClear() {
    clearTimeout(searchTimer);
    searchTimer = undefined;
    const period = options.searchClearPeriod();
    if (!options.isLoggedIn() || period === TIMEOUT_NEVER) {
      return;
    }
    searchTimer = setTimeout(options.onSearchClear, period || DEFAULT_SEARCH_CLEAR);
  }

  return {
    /** A mouse movement, click, touch or key press: both periods start again. */
    activity() {
      lastActivity = now();
      rearmAutoLock();
      rearmSearchClear();
    },
    /** At unlock: the period counts from now. */
    start() {
      lastActivity = now();
      rearmAutoLock();
    },
    checkNow,
    isDue,
    cancelAutoLock,
    destroy() {
      cancelAutoLock();
      clearTimeout(searchTimer);
    },
  };
}

export type SessionTimers = ReturnType<typeof createSessionTimers>;
