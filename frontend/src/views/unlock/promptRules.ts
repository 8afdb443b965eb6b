import { translate, translateWithArgs } from '../../i18n/index';
import { isLongEnoughPassword } from '../../tokens/validators';

export interface PromptInput {
  unlockMode: boolean;
  password: string;
  confirmation: string;
  minLength: number;
}

/** What Enter does in a field of the prompt. */
export function enterAction(input: PromptInput & { hintStep: boolean }): 'submit' | 'toHintStep' | 'none' {
  if (!isLongEnoughPassword(input.password, input.minLength)) {
    return 'none';
  }
  if (input.unlockMode || input.hintStep) {
    return 'submit';
  }
  return input.password === input.confirmation ? 'toHintStep' : 'none';
}

/** The hint line after repeated failures; the hint is user text and goes in escaped. */
export function hintLine(failureCount: number, showAfter: number, hint: string): string | null {
  if (failureCount <= showAfter || !hint) {
    return null;
  }
  return translateWithArgs('passwordPrompt.yourHint', [hint]);
}

/** The damaged-data message: the given language-table key's text, by default the general one. */
export function dataDamagedText(textKey = 'passwordPrompt.dataDamaged'): string {
  return translate(textKey);
}
