import fc from 'fast-check';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  appConfig,
  OP_CREATED,
  OP_DELETED,
  OP_IMPORTED,
  OP_MODIFIED,
  OP_NONE,
  OP_UNDELETED,
} from '../config/appConfig';
import { MAX_TIME_AHEAD_MS, mergeDownloaded, mergeTokenConfigs } from './merge';
import type { TokenRecord } from '../model/tokenRecord';

function record(id: string, lastOp: number, mts: number, name = id): TokenRecord {
  return {
    ...appConfig.DEFAULT_TOKEN,
    id,
    lastOp,
    cts: 1,
    mts,
    __decrypted: { name, key: 'JBSWY3DP', group: 'default', icon: '', iconName: '' },
  };
}

const LIVE = OP_MODIFIED;

describe('mergeTokenConfigs rules', () => {
  // Each row: incoming record, local record, which one wins, what is counted.
  const rows: [string, TokenRecord, TokenRecord, 'I' | 'L', string | null][] = [
    ['live, incoming newer', record('a', LIVE, 20), record('a', LIVE, 10), 'I', 'modified'],
    ['live, equal times keep local', record('a', LIVE, 10), record('a', LIVE, 10), 'L', null],
    ['live, incoming older', record('a', LIVE, 5), record('a', LIVE, 10), 'L', null],
    [
      'two tombstones, incoming older',
      record('a', OP_DELETED, 5),
      record('a', OP_DELETED, 10),
      'I',
      'modified',
    ],
    ['two tombstones, equal', record('a', OP_DELETED, 10), record('a', OP_DELETED, 10), 'L', null],
    ['two tombstones, incoming newer', record('a', OP_DELETED, 20), record('a', OP_DELETED, 10), 'L', null],
    [
      'incoming tombstone beats a later rename',
      record('a', OP_DELETED, 10),
      record('a', LIVE, 20),
      'I',
      'deleted',
    ],
    [
      'incoming tombstone vs local restore as recent',
      record('a', OP_DELETED, 10),
      record('a', OP_UNDELETED, 10),
      'L',
      null,
    ],
    [
      'incoming tombstone vs older local restore',
      record('a', OP_DELETED, 10),
      record('a', OP_UNDELETED, 5),
      'I',
      'deleted',
    ],
    [
      'local tombstone vs incoming restore as recent',
      record('a', OP_UNDELETED, 10),
      record('a', OP_DELETED, 10),
      'I',
      null,
    ],
    [
      'local tombstone vs older incoming restore',
      record('a', OP_UNDELETED, 5),
      record('a', OP_DELETED, 10),
      'L',
      'deleted',
    ],
    [
      'local tombstone vs newer incoming rename',
      record('a', LIVE, 20),
      record('a', OP_DELETED, 10),
      'L',
      'deleted',
    ],
  ];

  it.each(rows)('%s', (_name, incoming, local, winner, counted) => {
    const result = mergeTokenConfigs(appConfig, [incoming], [local]);
    expect(result.config).toHaveLength(1);
    const expected = winner === 'I' ? incoming : local;
    expect(result.config[0].lastOp).toBe(expected.lastOp);
    expect(result.config[0].mts).toBe(expected.mts);
    expect(result.config[0].source).toBe(winner === 'I' ? OP_IMPORTED : OP_NONE);
    expect({ added: result.added, deleted: result.deleted, modified: result.modified }).toEqual({
      added: 0,
      deleted: counted === 'deleted' ? 1 : 0,
      modified: counted === 'modified' ? 1 : 0,
    });
    expect(result.processed).toBe(1);
    expect(result.total).toBe(result.config[0].lastOp === OP_DELETED ? 0 : 1);
  });

  it('appends new ids, counting a new tombstone as deleted and a new live record as added', () => {
    const result = mergeTokenConfigs(
      appConfig,
      [record('n1', LIVE, 5), record('n2', OP_DELETED, 5)],
      [record('l1', LIVE, 5)],
    );
    expect(result.config.map((r) => r.id)).toEqual(['n1', 'n2', 'l1']);
    expect(result).toMatchObject({ processed: 2, total: 2, added: 1, deleted: 1, modified: 0 });
  });

  it('orders the result: incoming ids in their order, then ids known only locally', () => {
    const result = mergeTokenConfigs(
      appConfig,
      [record('c', LIVE, 1), record('a', LIVE, 1)],
      [record('a', LIVE, 1), record('b', LIVE, 1), record('c', LIVE, 1)],
    );
    expect(result.config.map((r) => r.id)).toEqual(['c', 'a', 'b']);
  });

  it('leaves the local list alone when nothing comes in', () => {
    const local = [record('a', LIVE, 1), record('b', OP_DELETED, 1)];
    expect(mergeTokenConfigs(appConfig, [], local)).toEqual({
      config: local,
      processed: 0,
      total: 1,
      added: 0,
      deleted: 0,
      modified: 0,
      refused: [],
    });
  });

  it('takes every incoming record into an empty list, normalised', () => {
    vi.useFakeTimers({ now: 5000 });
    const bare = { id: 'x', __decrypted: { name: 'X', key: 'K', group: '' } };
    const result = mergeTokenConfigs(appConfig, [bare, record('y', OP_DELETED, 3)], []);
    vi.useRealTimers();
    expect(result).toMatchObject({ processed: 2, total: 1, added: 1, deleted: 0, modified: 0 });
    expect(result.config[0]).toMatchObject({ lastOp: OP_CREATED, cts: 5000, mts: 5000, source: OP_IMPORTED });
    expect(result.config[0].__decrypted?.group).toBe('default');
  });

  it('reduces duplicates of one id to the newest, so the local record is still compared', () => {
    // Without the reduction the second local copy (the newest) would be dropped uncompared.
    const result = mergeTokenConfigs(
      appConfig,
      [record('a', LIVE, 15, 'incoming')],
      [record('a', LIVE, 10, 'old'), record('a', LIVE, 30, 'newest')],
    );
    expect(result.config).toHaveLength(1);
    expect(result.config[0].__decrypted?.name).toBe('newest');
    expect(result.modified).toBe(0);
  });

  it('leaves out incoming records that cannot be trusted, saying which and why, naming them by id only', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const result = mergeTokenConfigs(
      appConfig,
      [
        { id: 42, lastOp: 1, mts: 1, __decrypted: { name: 'n', key: 'k' } },
        { id: 'no-secret', lastOp: 1, mts: 1 },
        { id: 'bad-name', lastOp: 1, mts: 1, __decrypted: { name: 7, key: 'k' } },
        'not a record',
        record('good', LIVE, 1),
      ],
      [record('l', LIVE, 1)],
    );
    expect(result.config.map((r) => r.id)).toEqual(['good', 'l']);
    expect(result.processed).toBe(5);
    expect(result.refused.map(({ position, id, reason }) => [position, id, reason])).toEqual([
      [1, '', 'noId'],
      [2, 'no-secret', 'noSecret'],
      [3, 'bad-name', 'invalidSecret'],
      [4, '', 'notRecord'],
    ]);
    expect(result.refused[0].name).toBe('n');
    const lines = warn.mock.calls.map((call) => String(call[0])).join('\n');
    expect(lines).toContain('no-secret');
    expect(lines).not.toContain('"n"');
    warn.mockRestore();
  });

  it('takes an unknown operation as created and times that are not integers as now, as a missing one', () => {
    vi.useFakeTimers({ now: 5000 });
    const result = mergeTokenConfigs(
      appConfig,
      [
        { ...record('op', LIVE, 1), lastOp: 4 },
        { ...record('text-op', LIVE, 1), lastOp: '3' },
        { ...record('time', LIVE, 1), mts: 'soon', cts: 1.5 },
      ],
      [record('l', LIVE, 1)],
    );
    vi.useRealTimers();
    expect(result.refused).toEqual([]);
    expect(result.config.map((r) => [r.id, r.lastOp, r.mts])).toEqual([
      ['op', OP_CREATED, 1],
      ['text-op', OP_CREATED, 1],
      ['time', LIVE, 5000],
      ['l', LIVE, 1],
    ]);
    expect(result.config[2].cts).toBe(5000);
    expect(result.added).toBe(3);
  });
});

describe('incoming data never destroys a token', () => {
  const NOW = Date.UTC(2026, 0, 5);
  const TEN_YEARS = 10 * 365 * 24 * 3600 * 1000;
  const keyed = (id: string, lastOp: number, mts: number, key: string, name = id): TokenRecord => ({
    ...record(id, lastOp, mts, name),
    __decrypted: { name, key, group: 'default', icon: '', iconName: '' },
  });
  const local = () => ['a', 'b', 'c'].map((id) => keyed(id, LIVE, NOW - 1000, `KEY${id.toUpperCase()}`));

  beforeEach(() => {
    vi.useFakeTimers({ now: NOW });
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('refuses the genuine records turned into deletions ten years ahead: every token stays and goes up again', () => {
    const incoming = local().map((r) => ({ ...r, lastOp: OP_DELETED, mts: NOW + TEN_YEARS }));
    const result = mergeDownloaded(appConfig, incoming, local());
    expect(result.config.map((r) => [r.id, r.lastOp, r.mts])).toEqual(
      local().map((r) => [r.id, LIVE, NOW - 1000]),
    );
    expect(result.refused.map((r) => [r.id, r.reason])).toEqual([
      ['a', 'future'],
      ['b', 'future'],
      ['c', 'future'],
    ]);
    expect(result).toMatchObject({ deleted: 0, modified: 0, total: 3, localAhead: 3, accepted: [] });
  });

  it.each([
    ['a changed time', { mts: NOW + MAX_TIME_AHEAD_MS + 1 }, 'future'],
    ['a creation time', { cts: NOW + MAX_TIME_AHEAD_MS + 1 }, 'future'],
    ['a time within a day', { mts: NOW + MAX_TIME_AHEAD_MS - 1 }, null],
  ])('judges %s against the clock', (_case, times, reason) => {
    const incoming = { ...keyed('n', LIVE, NOW, 'KEYN'), ...times };
    const result = mergeTokenConfigs(appConfig, [incoming], local());
    expect(result.refused.map((r) => r.reason)).toEqual(reason ? [reason] : []);
    expect(result.added).toBe(reason ? 0 : 1);
  });

  it('judges times against the clock corrected by the server skew', () => {
    const ahead = keyed('n', LIVE, NOW + 2 * MAX_TIME_AHEAD_MS, 'KEYN');
    expect(mergeTokenConfigs(appConfig, [ahead], local()).refused).toHaveLength(1);
    // This device's clock is three days behind the server's.
    const corrected = mergeTokenConfigs(appConfig, [ahead], local(), { clock: NOW + 3 * MAX_TIME_AHEAD_MS });
    expect(corrected.refused).toEqual([]);
    expect(corrected.added).toBe(1);
  });

  it.each([
    ['a newer change', LIVE],
    ['a deletion', OP_DELETED],
    ['a restore', OP_UNDELETED],
  ])('never lets %s replace a key: the local record stays and the refusal is counted', (_case, lastOp) => {
    const incoming = local().map((r) => keyed(r.id as string, lastOp, NOW, 'KEYA', `x${r.id}`));
    const result = mergeDownloaded(appConfig, incoming, local());
    expect(result.config.map((r) => r.__decrypted?.key)).toEqual(['KEYA', 'KEYB', 'KEYC']);
    expect(result.config.map((r) => r.lastOp)).toEqual([lastOp, LIVE, LIVE]);
    expect(result.refused.map((r) => [r.position, r.id, r.reason])).toEqual([
      [2, 'b', 'keyChanged'],
      [3, 'c', 'keyChanged'],
    ]);
    expect(result.localAhead).toBeGreaterThanOrEqual(2);
    expect(result.accepted.map((r) => r.id)).toEqual(['a']);
  });

  it('takes a rename whose key differs only in case and spaces', () => {
    const incoming = keyed('a', LIVE, NOW, 'k e y a', 'Renamed');
    const result = mergeTokenConfigs(appConfig, [incoming], local());
    expect(result.refused).toEqual([]);
    expect(result.config[0].__decrypted?.name).toBe('Renamed');
  });

  it('moves a token deleted elsewhere to the trash with its key, and a later restore wins over that deletion', () => {
    const deletion = { ...keyed('a', OP_DELETED, NOW, 'KEYA'), __encrypted: 'envelope-a' };
    const merged = mergeDownloaded(appConfig, [deletion], local());
    const trashed = merged.config.find((r) => r.id === 'a')!;
    expect(trashed).toMatchObject({ lastOp: OP_DELETED, __decrypted: { key: 'KEYA' } });
    expect(merged.deleted).toBe(1);
    const restored = merged.config.map((r) =>
      r.id === 'a' ? { ...r, lastOp: OP_UNDELETED, mts: NOW + 10 } : r,
    );
    const again = mergeDownloaded(appConfig, [deletion], restored);
    expect(again.config.find((r) => r.id === 'a')).toMatchObject({ lastOp: OP_UNDELETED });
    expect(again.deleted).toBe(0);
  });

  it('drops a downloaded record that comes without an envelope of its own, and keeps one whose envelope is there', () => {
    const bare: Partial<TokenRecord> = { ...record('x', LIVE, NOW) };
    delete bare.__decrypted;
    const sealed = { ...bare, id: 's', __encrypted: 'does-not-open' };
    const result = mergeDownloaded(appConfig, [bare, sealed], local());
    expect(result.config.map((r) => r.id)).toEqual(['s', 'a', 'b', 'c']);
    expect(result.refused.map((r) => [r.id, r.reason])).toEqual([['x', 'noEnvelope']]);
  });
});

describe('mergeDownloaded with records that do not open here', () => {
  // As the storage service reads a downloaded record whose envelope does not open: the envelope, no secret part.
  const sealed = (id: string, lastOp: number, mts: number): TokenRecord => {
    const copy: TokenRecord = { ...record(id, lastOp, mts), __encrypted: `sealed-${id}-${mts}` };
    delete copy.__decrypted;
    return copy;
  };

  // Each row: incoming, local, the record kept (by its mts and whether it opens), local records counted ahead.
  const rows: [string, TokenRecord[], TokenRecord[], { mts: number; readable: boolean }, number][] = [
    [
      'newer, over a readable local one',
      [sealed('a', LIVE, 20)],
      [record('a', LIVE, 10)],
      { mts: 10, readable: true },
      1,
    ],
    [
      'older, over a readable local one',
      [sealed('a', LIVE, 5)],
      [record('a', LIVE, 10)],
      { mts: 10, readable: true },
      1,
    ],
    [
      'a tombstone, over a readable local one',
      [sealed('a', OP_DELETED, 20)],
      [record('a', LIVE, 10)],
      { mts: 10, readable: true },
      1,
    ],
    [
      'newer, over a local one that does not open either',
      [sealed('a', LIVE, 20)],
      [sealed('a', LIVE, 10)],
      { mts: 10, readable: false },
      0,
    ],
    [
      'equal, over the same local copy',
      [sealed('a', LIVE, 10)],
      [sealed('a', LIVE, 10)],
      { mts: 10, readable: false },
      0,
    ],
    ['new here', [sealed('a', LIVE, 20)], [], { mts: 20, readable: false }, 0],
    [
      'beside a readable copy in the same download',
      [sealed('a', LIVE, 30), record('a', LIVE, 20)],
      [record('a', LIVE, 10)],
      { mts: 20, readable: true },
      0,
    ],
  ];

  it.each(rows)('%s', (_name, incoming, local, kept, ahead) => {
    const result = mergeDownloaded(appConfig, incoming, local);
    expect(result.config).toHaveLength(1);
    expect(result.config[0].mts).toBe(kept.mts);
    expect(result.config[0].__decrypted !== undefined).toBe(kept.readable);
    if (!kept.readable) {
      // Kept as it came or as stored: the envelope, never a default secret part encrypted over it.
      expect(result.config[0].__encrypted).toBe(`sealed-a-${kept.mts}`);
    }
    expect(result.localAhead).toBe(ahead);
  });

  it('takes a new sealed record in its place, between the readable ones', () => {
    const result = mergeDownloaded(
      appConfig,
      [record('n1', LIVE, 5), sealed('s', LIVE, 5), record('n2', LIVE, 5)],
      [record('l', LIVE, 5)],
    );
    expect(result.config.map((r) => r.id)).toEqual(['n1', 's', 'n2', 'l']);
    expect(result.config[1]).toMatchObject({ source: OP_IMPORTED, __encrypted: 'sealed-s-5' });
  });

  it('an import still leaves out a record that does not open', () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const result = mergeTokenConfigs(appConfig, [sealed('s', LIVE, 5)], [record('l', LIVE, 5)]);
    vi.restoreAllMocks();
    expect(result.config.map((r) => r.id)).toEqual(['l']);
  });

  it('once merged in, a sealed record is no local win against the same download', () => {
    const download = [sealed('s', LIVE, 5), record('a', LIVE, 5)];
    const first = mergeDownloaded(appConfig, download, [record('a', LIVE, 5)]);
    expect(mergeDownloaded(appConfig, download, first.config).localAhead).toBe(0);
  });
});

describe('mergeTokenConfigs properties', () => {
  const arbitraryRecord = fc.record({
    id: fc.constantFrom('a', 'b', 'c', 'd'),
    lastOp: fc.constantFrom(OP_CREATED, OP_MODIFIED, OP_DELETED, OP_IMPORTED, OP_UNDELETED),
    mts: fc.integer({ min: 1, max: 50 }),
    name: fc.string({ maxLength: 5 }),
  });
  const arbitraryList = fc
    .array(arbitraryRecord, { maxLength: 8 })
    .map((items) => items.map((item) => record(item.id, item.lastOp, item.mts, item.name)));
  const strip = (records: TokenRecord[]) => records.map(({ source: _source, ...rest }) => rest);

  it('merging a list with itself changes nothing and merging again changes nothing more', () => {
    fc.assert(
      fc.property(arbitraryList, arbitraryList, (incoming, local) => {
        const self = mergeTokenConfigs(appConfig, local, local);
        const once = mergeTokenConfigs(appConfig, incoming, local);
        const twice = mergeTokenConfigs(appConfig, incoming, once.config);
        expect(self.added + self.modified).toBe(0);
        expect(strip(mergeTokenConfigs(appConfig, self.config, self.config).config)).toEqual(
          strip(self.config),
        );
        expect(strip(twice.config)).toEqual(strip(once.config));
        expect(twice.added + twice.modified).toBe(0);
      }),
    );
  });

  it('finds a local record ahead exactly when it wins from either side, so two devices never both resend', () => {
    const arbitraryPair = fc
      .tuple(arbitraryRecord, arbitraryRecord)
      .map(([i, l]) => [record('a', i.lastOp, i.mts, 'incoming'), record('a', l.lastOp, l.mts, 'local')]);
    fc.assert(
      fc.property(arbitraryPair, ([incoming, local]) => {
        const forward = mergeDownloaded(appConfig, [incoming], [local]);
        const backward = mergeDownloaded(appConfig, [local], [incoming]);
        const localWinsBoth =
          forward.config[0].__decrypted?.name === 'local' && backward.config[0].__decrypted?.name === 'local';
        expect(forward.localAhead).toBe(localWinsBoth ? 1 : 0);
        expect(forward.localAhead + backward.localAhead).toBeLessThan(2);
      }),
    );
  });

  it('never finds both sides ahead when either copy does not open, so a damaged record starts no ping-pong', () => {
    const copy = fc.record({
      lastOp: fc.constantFrom(OP_CREATED, OP_MODIFIED, OP_DELETED, OP_UNDELETED),
      mts: fc.integer({ min: 1, max: 20 }),
      opens: fc.boolean(),
    });
    const build = ({ lastOp, mts, opens }: { lastOp: number; mts: number; opens: boolean }) => {
      const built: TokenRecord = { ...record('a', lastOp, mts), __encrypted: 'sealed' };
      if (!opens) {
        delete built.__decrypted;
      }
      return built;
    };
    fc.assert(
      fc.property(copy, copy, (first, second) => {
        const forward = mergeDownloaded(appConfig, [build(first)], [build(second)]);
        const backward = mergeDownloaded(appConfig, [build(second)], [build(first)]);
        expect(forward.localAhead + backward.localAhead).toBeLessThan(2);
      }),
    );
  });

  it('counts every record known only locally as ahead, but for one that cannot be read', () => {
    const unreadable = { ...record('u', LIVE, 9), __encrypted: 'sealed' };
    delete unreadable.__decrypted;
    const local = [record('a', LIVE, 5), record('b', OP_DELETED, 5), unreadable];
    expect(mergeDownloaded(appConfig, [record('a', LIVE, 5)], local).localAhead).toBe(1);
    expect(mergeDownloaded(appConfig, [record('u', LIVE, 1)], [unreadable]).localAhead).toBe(0);
    expect(mergeDownloaded(appConfig, [], local).localAhead).toBe(2);
    expect(mergeDownloaded(appConfig, [record('a', LIVE, 5)], []).localAhead).toBe(0);
  });
});
