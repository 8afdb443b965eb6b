import { describe, expect, it } from 'vitest';
import { trailingMember } from './trailingMember';

describe('trailingMember', () => {
  it.each([
    ['the last one of several', '{"a":{"x":1},"config":[{"a":{"x":2}}],"a":{"x":3}}', { x: 3 }],
    [
      'nested objects and braces inside strings',
      '{"a":{"b":{"c":"}{\\"}"},"d":[1]}}',
      { b: { c: '}{"}' }, d: [1] },
    ],
    [
      'the vault configuration after its records',
      '{"config":[],"__encryptionConfig":{"format":4},"__encrypted":"{}"}',
      { format: 4 },
    ],
  ])('reads %s', (_, text, expected) => {
    const name = text.includes('__encryptionConfig') ? '__encryptionConfig' : 'a';
    expect(trailingMember(text, name)).toEqual(expected);
  });

  it.each([
    ['absent', '{"b":{}}'],
    ['not an object', '{"a":[1,2]}'],
    ['cut off', '{"a":{"x":1'],
    ['not JSON inside', '{"a":{x:1}}'],
  ])('gives null when the member is %s', (_, text) => {
    expect(trailingMember(text, 'a')).toBeNull();
  });
});
