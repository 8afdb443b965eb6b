import { describe, expect, it } from 'vitest';
import { utf8Body } from './utf8Body';

describe('utf8Body', () => {
  const long = 'a'.repeat(70_000);
  it.each([
    ['an empty text', ''],
    ['ASCII only', '{"config":[{"id":"01J","__encrypted":"AAEC"}]}'],
    ['two-byte characters', 'é'.repeat(5)],
    ['three-byte characters', '€ 漢字 €'],
    ['a surrogate pair', '😀'],
    ['a pair where the first pass ends', `${long}😀😀`],
    ['a lone surrogate', 'a\uD800b\uDC00c'],
    ['non-ASCII only at the end of a long text', `${long}ü`],
    ['non-ASCII at the start of a long text', `ü${long}`],
  ])('gives the bytes TextEncoder gives for %s', (_case, text) => {
    expect(Array.from(utf8Body(text))).toEqual(Array.from(new TextEncoder().encode(text)));
  });
});
