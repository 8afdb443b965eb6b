// The checks of the password-change form, kept apart from the component so they can be tested without a DOM.
import { bytesEqual, utf8Encode } from '../../crypto/index';
import { isLongEnoughPassword } from '../../tokens/validators';

export interface ChangePasswordForm {
  previous: string;
  new: string;
  confirm: string;
  hint: string;
}

/** A translation key and its arguments; the empty key means no error. */
export interface FieldError {
  key: string;
  args?: string[];
}

export const NO_ERROR: FieldError = { key: '' };

export function emptyForm(): ChangePasswordForm {
  return { previous: '', new: '', confirm: '', hint: '' };
}

/**
 * The current password as typed, before the button is pressed. It is compared with the vault password only on the
 * press: a check at every keystroke would tell whoever sits at an unlocked screen when a guess is right, uncounted.
 */
export function previousError(previous: string): FieldError {
  return previous === '' ? { key: 'password.previousRequired' } : NO_ERROR;
}

/** "Unchanged" compares with the current password as typed, never with the vault's: no answer about the latter. */
export function newPasswordError(form: ChangePasswordForm, minLength: number): FieldError {
  if (form.new !== '' && !isLongEnoughPassword(form.new, minLength)) {
    return { key: 'io.notAcceptablePassword', args: [String(minLength)] };
  }
  if (form.new !== '' && bytesEqual(utf8Encode(form.new), utf8Encode(form.previous))) {
    return { key: 'password.unchanged' };
  }
  return NO_ERROR;
}

export function confirmError(form: ChangePasswordForm): FieldError {
  return form.confirm !== '' && form.confirm !== form.new
    ? { key: 'passwordPrompt.notSamePassword' }
    : NO_ERROR;
}

/** The Change button asks for the confirmation once every field holds what it must. */
export function canAskToChange(form: ChangePasswordForm, minLength: number): boolean {
  return (
    form.previous !== '' &&
    form.new !== '' &&
    newPasswordError(form, minLength).key === '' &&
    form.confirm === form.new
  );
}

/** Whether the typed current password is the one the vault is open with. */
export function isCurrentPassword(typed: string, held: Uint8Array | string | null | undefined): boolean {
  if (!held || held.length === 0) {
    return false;
  }
  const heldBytes = typeof held === 'string' ? utf8Encode(held) : held;
  return bytesEqual(utf8Encode(typed), heldBytes);
}
