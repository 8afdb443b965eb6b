import { translate, translateWithArgs } from '../../i18n/index';

export interface PromptInput {
  unlockMode: boolean;
  password: string;
  confirmation: string;
  minLength: number;
}

export const isLongEnough = (password: string, minLength: number) => password.length >= minLength;

/** What Enter does in a field of the prompt. */
export function enterAction(input: PromptInput & { hintStep: boolean }): 'submit' | 'toHintStep' | 'none' {
  if (!isLongEnough(input.password, input.minLength)) {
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
