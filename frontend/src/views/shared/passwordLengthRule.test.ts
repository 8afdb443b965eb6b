import { describe, expect, it, vi } from 'vitest';
import { isLongEnoughPassword } from '../../tokens/validators';
import { emptyForm, newPasswordError } from '../password/changePasswordRules';
import { enterAction } from '../unlock/promptRules';

// One rule decides for both forms, so the prompt and the change of password can never disagree on a length.
vi.mock('../../tokens/validators', async (importOriginal) => {
  const real = await importOriginal<typeof import('../../tokens/validators')>();
  return { ...real, isLongEnoughPassword: vi.fn(real.isLongEnoughPassword) };
});

describe('the password length rule', () => {
  const rule = vi.mocked(isLongEnoughPassword);

  it.each([
    ['a password of 9 characters', 'ninechars', 'none', 'io.notAcceptablePassword'],
    ['a password of 10 characters', 'tencharsok', 'toHintStep', ''],
  ])('%s: the prompt and the change of password both ask the one rule', (_what, password, action, error) => {
    rule.mockClear();
    expect(
      enterAction({ unlockMode: false, password, confirmation: password, minLength: 10, hintStep: false }),
    ).toBe(action);
    expect(newPasswordError({ ...emptyForm(), previous: 'old', new: password }, 10).key).toBe(error);
    expect(rule.mock.calls).toEqual([
      [password, 10],
      [password, 10],
    ]);
  });
});
