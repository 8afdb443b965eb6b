import { describe, expect, it } from 'vitest';
import { OP_CREATED, OP_DELETED, OP_NONE } from '../config/appConfig';
import type { TokenRecord } from '../model/tokenRecord';
import { buildExportPages } from './exportPages';
import { parseMigrationUri } from './migrationUri';
import { QrCapacityError } from './qrSvg';

const KEY = 'JBSWY3DPEHPK3PXP';

function record(
  index: number,
  changes: Partial<TokenRecord> = {},
  name = `Token ${index}`,
  key = KEY,
): TokenRecord {
  return {
    id: `id-${index}`,
    token: '',
    usage: 0,
    ordering: 0,
    pinned: false,
    color: '',
    lastOp: OP_CREATED,
    cts: 0,
    mts: 0,
    __decrypted: { name, key, group: 'default', icon: '', iconName: '' },
    ...changes,
  };
}

// Rendering is swapped for the link itself, so the pages can be read back as accounts.
const asLink = { render: (link: string) => link };
const namesOn = (page: string) => parseMigrationUri(page).map((account) => account.name);

describe('buildExportPages', () => {
  it.each([
    [1, [1]],
    [10, [10]],
    [11, [10, 1]],
    [23, [10, 10, 3]],
  ])('%i live tokens give pages of %j', async (count, sizes) => {
    const { pages } = await buildExportPages(
      Array.from({ length: count }, (_, index) => record(index)),
      asLink,
    );
    expect(pages.map((page) => namesOn(page).length)).toEqual(sizes);
  });

  it('counts and fills pages from one list: trashed tokens never appear, never-changed ones do', async () => {
    const records = [
      record(0),
      record(1, { lastOp: OP_DELETED }),
      record(2, { lastOp: OP_NONE }),
      ...Array.from({ length: 9 }, (_, index) => record(index + 3)),
    ];
    const { pages, leftOut } = await buildExportPages(records, asLink);
    expect(pages.map(namesOn).flat()).toEqual(
      records.filter((_, index) => index !== 1).map((r) => r.__decrypted!.name),
    );
    expect(pages).toHaveLength(2);
    expect(leftOut).toEqual([]);
  });

  it('splits a group that does not fit one code in halves until each part fits', async () => {
    // Ten accounts of about 840 link characters each; a code is taken to hold 2,953 characters.
    const records = Array.from({ length: 10 }, (_, index) => record(index, {}, `${index}`.padEnd(600, 'x')));
    const { pages, leftOut } = await buildExportPages(records, {
      render: (link) => {
        if (link.length > 2953) {
          throw new QrCapacityError();
        }
        return link;
      },
    });
    expect(
      pages.map((page) =>
        namesOn(page)
          .map((name) => name![0])
          .join(''),
      ),
    ).toEqual(['012', '34', '567', '89']);
    expect(leftOut).toEqual([]);
  });

  it('leaves out a token too large for any code and still draws the others', async () => {
    const huge = 'y'.repeat(3000);
    const { pages, leftOut } = await buildExportPages([record(0), record(1, {}, huge), record(2)]);
    expect(leftOut).toEqual([{ id: 'id-1', name: huge, reason: 'tooLarge' }]);
    expect(pages).toHaveLength(2);
  });

  it('leaves out a token whose key gives no bytes', async () => {
    const { pages, leftOut } = await buildExportPages([record(0, {}, 'Empty', ' - '), record(1)], asLink);
    expect(leftOut).toEqual([{ id: 'id-0', name: 'Empty', reason: 'noKey' }]);
    expect(pages.map(namesOn)).toEqual([['Token 1']]);
  });

  it('exports a key typed with spaces, hyphens or lower case as the bytes of its clean form', async () => {
    const typed = await buildExportPages([record(0, {}, 'n', 'jbsw y3dp-ehpk 3pxp')], asLink);
    const clean = await buildExportPages([record(0, {}, 'n', KEY)], asLink);
    expect(typed.pages).toEqual(clean.pages);
  });
});
