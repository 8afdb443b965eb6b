// The list's drawing prepared while the password is typed. The first list after an unlock runs its card code, the
// codes of every token and the cards' style rules for the first time, and first times are slow: a screenful took
// two to three times longer to draw than on any later unlock. So once per page a few rounds of sample cards are
// drawn out of sight (and left out of the accessibility tree) beforehand, and sample codes computed.
import type { TokenRecord } from '../../model/tokenRecord';
import { warmUpCodes } from '../../tokens/totp';

/** Rounds of sample cards, one a frame, each round new cards. */
export const WARM_UP_ROUNDS = 3;
export const WARM_UP_CARDS = 8;
// A made-up key (a card offering the next code computes it).
const SAMPLE_KEY = 'JBSWY3DPEHPK3PXP';

let started = false;

/** True the first time only: the warm-up runs once per page. */
export function claimListWarmUp(): boolean {
  if (started) {
    return false;
  }
  started = true;
  warmUpCodes();
  return true;
}

/** The sample cards of a round, made from the default token. */
export function warmUpCards(round: number, defaultToken: () => TokenRecord): TokenRecord[] {
  return Array.from({ length: WARM_UP_CARDS }, (_, index) => {
    const token = defaultToken();
    return {
      ...token,
      id: `warm-up-${round}-${index}`,
      token: '123456',
      pinned: index === 0,
      __decrypted: { ...token.__decrypted!, name: `Sample ${index}`, key: SAMPLE_KEY },
    };
  });
}

/** Lets the next page start its own warm-up (tests). */
export function resetListWarmUp(): void {
  started = false;
}
