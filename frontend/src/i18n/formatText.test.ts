import { describe, expect, it } from 'vitest';
import { formatText } from './formatText';
import { startsWithAny, stripPrefix, toText } from './textFunctions';

describe('formatText', () => {
  it.each([
    ['%1 items', 0, '0 items'],
    ['Deleted: %1', [0], 'Deleted: 0'],
    ['%1d left', [0], '0 left'],
    ['%1f.1', [0], '0.0'],
    ['%1 items', '0', '0 items'],
    ['%1 and %2', ['a'], 'a and '],
    ['%1', [null], ''],
    ['%1', [undefined], ''],
    ['[%1]', [''], '[]'],
    ['%1', [false], 'false'],
    ['no args %1', null, 'no args %1'],
    ['no args %1', [], 'no args %1'],
    ['%2-%1', ['a', 'b'], 'b-a'],
    ['%1d', [2.6], '3'],
    ['%1f.2', [3.14159], '3.14'],
    ['%1f', [2.5], '3'],
    ['%1s!', ['x'], 'x!'],
    ['%10', ['a'], ''],
    ['%1 30 seconds', ['in'], 'in 30 seconds'],
    [
      '<strong>%1</strong>',
      ['<b>Bank</b> & "Co" \'`'],
      '<strong>&lt;b&gt;Bank&lt;/b&gt; &amp; &quot;Co&quot; &#x27;&#x60;</strong>',
    ],
  ])('formatText(%o, %o) is %o', (text, args, expected) => {
    expect(formatText(text, args)).toBe(expected);
  });
});

describe('text functions', () => {
  it.each([
    [0, ''],
    [null, ''],
    ['', ''],
    [5, '5'],
    ['x', 'x'],
  ])('toText(%o) is %o', (value, expected) => {
    expect(toText(value)).toBe(expected);
  });

  it('startsWithAny takes one prefix or a list; stripPrefix cuts only a leading prefix', () => {
    expect(startsWithAny('otpauth://totp', ['http', 'otpauth://'])).toBe(true);
    expect(startsWithAny('otpauth://totp', 'otpauth-migration')).toBe(false);
    expect(stripPrefix('otpauth://totp/x', 'otpauth://')).toBe('totp/x');
    expect(stripPrefix('x-otpauth://', 'otpauth://')).toBe('x-otpauth://');
  });
});
