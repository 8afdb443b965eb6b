import { describe, expect, it } from 'vitest';
import { isLongEnoughPassword, isValidApiKey, isValidName, isValidSecret } from './validators';

const huge = 'A'.repeat(1_000_000);

describe('validators', () => {
  it.each([
    ['x'.repeat(50), true],
    ['x'.repeat(51), false],
    ['', false],
    ['   ', true],
    [undefined, false],
    [null, false],
    ['\u0000\ud800', true],
    [huge, false],
  ])('isValidName(%j, 50) is %s', (name, valid) => {
    expect(isValidName(name, 50)).toBe(valid);
  });

  it.each([
    ['JBSWY3DPEHPK3PXP', true],
    ['jbsw y3dp', true],
    ["ab-cd'ef", true],
    ['JBSWY3DPEHPK3PXP==', false],
    ['JBSW1', false],
    ['', false],
    [undefined, false],
    ['\ud800', false],
    ['AB\nCD', false],
    [huge, true],
  ])('isValidSecret(%j) is %s', (key, valid) => {
    expect(isValidSecret(key)).toBe(valid);
  });

  it.each([
    ['0123456789', true],
    ['012345678', false],
    [undefined, false],
    ['', false],
  ])('isLongEnoughPassword(%j, 10) is %s', (password, valid) => {
    expect(isLongEnoughPassword(password, 10)).toBe(valid);
  });

  it.each([
    ['jyx_acc1_user2_Sign3_0a1b2c', true],
    ['JYX_acc1_user2_Sign3_0a1b2c', false],
    ['jyx_acc1_user2_Sign3_0A1B2C', false],
    ['jyx_acc1_user2_0a1b2c', false],
    ['jyx_acc1_user2_Sign3_0a1b2c_ff', false],
    ['jyx__user2_Sign3_0a1b2c', false],
    ['jyx_acc1_user2_Sign3_', false],
    ['jyx_acc-1_user2_Sign3_0a1b2c', false],
    ['', false],
  ])('isValidApiKey(%j) is %s', (text, valid) => {
    expect(isValidApiKey(text)).toBe(valid);
  });
});
