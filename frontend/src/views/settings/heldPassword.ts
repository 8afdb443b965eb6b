import type { UserStoreValue } from '../../stores/index';

/**
 * Whether the typed text is the unlock password the user store holds (the UTF-8 bytes of the text typed at unlock),
 * compared as text: letter case counts, any letter of any script is taken as typed. Nothing typed is never right.
 */
export function isHeldPassword(typed: string, held: UserStoreValue['password']): boolean {
  if (!typed || !held) {
    return false;
  }
  const heldText = typeof held === 'string' ? held : new TextDecoder().decode(held);
  return heldText !== '' && typed === heldText;
}
