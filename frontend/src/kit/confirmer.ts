// State rules of the confirmation step, kept apart from the component so they can be tested without a DOM.
import { appConfig } from '../config/appConfig';

export const CONFIRM = 1;
export const PASSWORD = 2;
export type ConfirmerCard = typeof CONFIRM | typeof PASSWORD | null;

export interface ConfirmerConfiguration {
  subject?: string;
  withConfirm?: boolean;
  withPasswordConfirm?: boolean;
  type?: string;
  confirmTitle?: string;
  confirmMessage?: string;
  textToType?: string;
  buttonConfirmText?: string;
  buttonCancelText?: string;
  messageAfterButtons?: string;
  pwdTitle?: string;
  pwdTip?: string;
  pwdVerifyButtonText?: string;
  pwdCancelButtonText?: string;
  /** May answer later (a decryption); the card waits for the answer. */
  isValidPassword?: (typed: string) => boolean | Promise<boolean>;
  /**
   * The count of wrong passwords the card adds to and refuses by; without one the confirmations' own. A check of
   * the vault password passes the page's one count, which the unlock prompt keeps too.
   */
  attempts?: PasswordAttemptCount;
  onConfirmed?: () => void;
  onCancelled?: () => void;
}

/** Wrong passwords in a row and the lock-out that follows the maximum. */
export interface PasswordAttemptCount {
  isLockedOut(): boolean;
  /** Counts a wrong password; true when it starts the lock-out. */
  recordFailure(): boolean;
  recordSuccess(): void;
}

export interface NotificationButton {
  text: string;
  default: boolean;
  handler: () => void;
  disableOnTextNotTyped: boolean;
  enabledClasses?: string;
}

export interface NotificationRecord {
  type: string;
  title: string;
  message?: string;
  textToType?: string;
  buttons: NotificationButton[];
  messageAfterButtons?: string;
}

export function firstCard(configuration: ConfirmerConfiguration | null | undefined): ConfirmerCard {
  if (configuration?.withConfirm) {
    return CONFIRM;
  }
  if (configuration?.withPasswordConfirm) {
    return PASSWORD;
  }
  return null;
}

/** Dot colour of a card. */
export function dotClass(type: string | undefined): string {
  if (type === '1_danger' || !type) {
    return 'qv-bg-red-500';
  }
  return type === '2_warning' ? 'qv-bg-yellow-600' : 'qv-bg-green-500';
}

/** The typed text matches when equal ignoring case; no trimming. */
export function textMatches(typed: string, textToType: string | undefined): boolean {
  if (!textToType) {
    return true;
  }
  return typed.toLowerCase() === textToType.toLowerCase();
}

/**
 * Wrong passwords in a row across every confirmation: after the maximum the card refuses further tries for the
 * lock-out delay, as the unlock prompt does.
 */
export class PasswordAttempts implements PasswordAttemptCount {
  private failures = 0;
  private lockedUntil = 0;

  constructor(
    private readonly maxFailures = appConfig.passwordFailMaxCount,
    private readonly lockoutMs = appConfig.passwordTooManyFailsDelay,
  ) {}

  isLockedOut(now = Date.now()): boolean {
    if (this.lockedUntil !== 0 && now >= this.lockedUntil) {
      this.lockedUntil = 0;
      this.failures = 0;
    }
    return this.lockedUntil !== 0;
  }

  /** Counts a wrong password; true when it starts the lock-out. */
  recordFailure(now = Date.now()): boolean {
    this.failures += 1;
    if (this.failures >= this.maxFailures) {
      this.lockedUntil = now + this.lockoutMs;
      return true;
    }
    return false;
  }

  recordSuccess(): void {
    this.failures = 0;
    this.lockedUntil = 0;
  }
}

export const confirmerPasswordAttempts = new PasswordAttempts();
