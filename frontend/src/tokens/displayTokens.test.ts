import { describe, expect, it } from 'vitest';
import { appConfig } from '../config/appConfig';
import { sortEntries, type DisplayEntry } from './displayTokens';

const entry = (name: string, pinned = false): DisplayEntry => ({
  record: {
    ...appConfig.DEFAULT_TOKEN,
    id: name,
    pinned,
    __decrypted: { name, key: '', group: 'default', icon: '', iconName: '' },
  },
  refresh: { at: 0, clears: 0 },
});

const names = (entries: DisplayEntry[]) => entries.map((item) => item.record.__decrypted?.name);

describe('sortEntries', () => {
  it.each([
    ['numbers by value', ['Bank 10', 'Bank 2', 'Bank 1'], 'name', ['Bank 1', 'Bank 2', 'Bank 10']],
    [
      'punctuation and spaces ignored, order kept',
      ['b-c', 'a', 'bc', 'b c'],
      'name',
      ['a', 'b-c', 'bc', 'b c'],
    ],
    ['descending reverses, equal names too', ['b-c', 'a', 'bc'], '-name', ['bc', 'b-c', 'a']],
  ])('%s', (_name, input, method, expected) => {
    expect(
      names(
        sortEntries(
          input.map((name) => entry(name)),
          method,
          'en',
        ),
      ),
    ).toEqual(expected);
  });

  it('keeps pinned entries first in both directions', () => {
    const list = [entry('c'), entry('b', true), entry('a'), entry('d', true)];
    expect(names(sortEntries(list, 'name', 'en'))).toEqual(['b', 'd', 'a', 'c']);
    expect(names(sortEntries(list, '-name', 'en'))).toEqual(['d', 'b', 'c', 'a']);
  });

  it('accepts the Greek table code', () => {
    expect(names(sortEntries([entry('β'), entry('α')], 'name', 'gr'))).toEqual(['α', 'β']);
  });
});
