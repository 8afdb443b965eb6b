import { describe, expect, it } from 'vitest';
import { appConfig, OP_DELETED } from '../config/appConfig';
import type { TokenRecord } from '../model/tokenRecord';
import { TokenList } from './tokenList';
import { clearCodeCache, codeCacheSize, totpCode } from './totp';

const KEYS = ['GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ', 'JBSWY3DPEHPK3PXP', 'MFRGGZDFMZTWQ2LK'];

function record(name: string, key: string): TokenRecord {
  return {
    ...appConfig.DEFAULT_TOKEN,
    id: name,
    __decrypted: { name, key, group: 'default', icon: '', iconName: '' },
  };
}

const names = (copies: TokenRecord[]) => copies.map((copy) => copy.__decrypted?.name);

describe('the display order across refreshes', () => {
  it('keeps the sorted order and the codes of each refresh, whichever way and however often it is read', () => {
    const records = [record('C', KEYS[0]), record('A', KEYS[1]), record('B', KEYS[2])];
    const list = new TokenList(appConfig, () => true);
    const periods = [1_700_000_000_000, 1_700_000_030_000];
    for (const now of periods) {
      // Each period rebuilds the entries in stored order and sorts them again, under the same revision.
      list.rebuild(records, now);
      list.sort('name', 1);
      for (const [method, order] of [
        ['name', ['A', 'B', 'C']],
        ['-name', ['C', 'B', 'A']],
        ['name', ['A', 'B', 'C']],
        [undefined, ['A', 'B', 'C']],
      ] as const) {
        const copies = list.copies(false, method, 1);
        expect(names(copies)).toEqual(order);
        expect(copies.map((copy) => copy.token)).toEqual(
          copies.map((copy) => totpCode(copy.__decrypted?.key, appConfig.otpCycleDuration, now)),
        );
      }
    }
    // A new revision is sorted afresh.
    records[1] = record('D', KEYS[1]);
    list.rebuild(records, periods[1]);
    list.sort('name', 2);
    expect(names(list.copies(false, 'name', 2))).toEqual(['B', 'C', 'D']);
  });
});

describe('a list read in an order it was not sorted to', () => {
  it('gives that order at every read and leaves the display order as it was', () => {
    const list = new TokenList(appConfig, () => true);
    list.rebuild([record('C', KEYS[0]), record('A', KEYS[1]), record('B', KEYS[2])]);
    for (let read = 0; read < 2; read += 1) {
      expect(list.list(false, 'name', 1).names).toEqual(['A', 'B', 'C']);
    }
    expect(names(list.copies(false, undefined, 1))).toEqual(['C', 'A', 'B']);
  });
});

describe('the live records', () => {
  it('gives the records themselves without the deleted ones, in the order asked for, and computes no code', () => {
    clearCodeCache();
    const deleted = { ...record('B', KEYS[2]), lastOp: OP_DELETED };
    const records = [record('C', KEYS[0]), deleted, record('A', KEYS[1])];
    const list = new TokenList(appConfig, () => true);
    list.rebuild(records);
    expect(list.liveRecords(undefined, 1)).toEqual([records[0], records[2]]);
    list.sort('name', 1);
    const live = list.liveRecords('-name', 1);
    expect(live.map((entry) => entry.__decrypted?.name)).toEqual(['C', 'A']);
    expect(live[0]).toBe(records[0]);
    expect(codeCacheSize()).toBe(0);
  });
});

describe('codes computed as they are read', () => {
  it('computes a code when its copy is first read, for the moment of its refresh, and none once cleared', () => {
    clearCodeCache();
    const records = KEYS.map((key, index) => record(`T${index}`, key));
    const list = new TokenList(appConfig, () => true);
    const refreshedAt = 1_700_000_000_000;
    list.rebuild(records, refreshedAt);
    const copies = list.copies(false, undefined, 1);
    // A list of thousands draws a screenful: copies made, no key worked with yet.
    expect(codeCacheSize()).toBe(0);

    const expected = totpCode(KEYS[0], appConfig.otpCycleDuration, refreshedAt);
    expect(copies[0].token).toBe(expected);
    expect(codeCacheSize()).toBe(1);
    // Spread and JSON carry the code; a code a view sets is kept as set.
    expect({ ...copies[0] }.token).toBe(expected);
    expect(JSON.parse(JSON.stringify(copies[0])).token).toBe(expected);
    copies[2].token = '000000';
    expect(copies[2].token).toBe('000000');
    // Only that copy: the others still read their own codes.
    expect(copies[0].token).toBe(expected);
    // A copy has the members of the default token, no more and no fewer.
    expect(Object.keys(copies[0]).sort()).toEqual(Object.keys(appConfig.DEFAULT_TOKEN).sort());

    // A later refresh leaves an earlier copy the code of its own moment, read before or after it.
    list.rebuild(records, refreshedAt + 30_000);
    expect(copies[0].token).toBe(expected);
    expect(copies[1].token).toBe(totpCode(KEYS[1], appConfig.otpCycleDuration, refreshedAt));
    const later = list.copies(false, undefined, 1);

    // Cleared (the vault locked): no key is worked with any more.
    clearCodeCache();
    list.clear();
    expect(later.map((copy) => copy.token)).toEqual(['', '', '']);
    expect(codeCacheSize()).toBe(0);
  });
});

describe('the display list read for a view', () => {
  it('makes a copy only for a place asked for, the same at every ask, and none once cleared', () => {
    const records: TokenRecord[] = ['C', 'A', 'B'].map((name, index) => ({
      ...record(name, KEYS[index]),
      __decrypted: { ...record(name, KEYS[index]).__decrypted!, icon: 'github', iconName: 'GitHub' },
    }));
    records.push({ ...record('Gone', KEYS[0]), lastOp: OP_DELETED });
    let iconChecks = 0;
    const list = new TokenList(appConfig, () => (iconChecks += 1) > 0);
    list.rebuild(records, 1_700_000_000_000);
    const read = list.list(false, 'name', 1);
    expect(read.length).toBe(3);
    expect(read.names).toEqual(['A', 'B', 'C']);
    expect(iconChecks).toBe(0);
    const second = read.at(1);
    expect(iconChecks).toBe(1);
    expect(read.at(1)).toBe(second);
    expect(iconChecks).toBe(1);
    // What `copies` answers, place by place.
    const copies = list.copies(false, 'name', 1);
    expect([0, 1, 2].map((index) => JSON.stringify(read.at(index)))).toEqual(
      copies.map((copy) => JSON.stringify(copy)),
    );
    expect(read.at(3)).toBeUndefined();
    expect(list.list(true, 'name', 1).names).toEqual(['Gone']);
    // Cleared (the vault locked): no copy any more, not even of a place asked for before.
    list.clear();
    expect(read.at(0)).toBeUndefined();
    expect(read.at(2)).toBeUndefined();
  });
});
