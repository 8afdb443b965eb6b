import { describe, expect, it } from 'vitest';
import { OP_CREATED, OP_DELETED, OP_NONE } from '../config/appConfig';
import type { TokenRecord } from '../model/tokenRecord';
import { createPageDrawer, planExportPages } from './exportPages';
import { buildMigrationUri, parseMigrationUri } from './migrationUri';
import { QR_BYTE_CAPACITY } from './qrSvg';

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

const namesOn = (page: string) => parseMigrationUri(page).map((account) => account.name);
const linksOf = (plan: ReturnType<typeof planExportPages>) =>
  plan.pages.map((_, index) => plan.linkOf(index));

describe('planExportPages', () => {
  it.each([
    [1, [1]],
    [10, [10]],
    [11, [10, 1]],
    [23, [10, 10, 3]],
  ])('%i live tokens give pages of %j', (count, sizes) => {
    const links = linksOf(planExportPages(Array.from({ length: count }, (_, index) => record(index))));
    expect(links.map((page) => namesOn(page).length)).toEqual(sizes);
  });

  it('counts and fills pages from one list: trashed tokens never appear, never-changed ones do', () => {
    const records = [
      record(0),
      record(1, { lastOp: OP_DELETED }),
      record(2, { lastOp: OP_NONE }),
      ...Array.from({ length: 9 }, (_, index) => record(index + 3)),
    ];
    const plan = planExportPages(records);
    const { leftOut } = plan;
    const links = linksOf(plan);
    expect(links.map(namesOn).flat()).toEqual(
      records.filter((_, index) => index !== 1).map((r) => r.__decrypted!.name),
    );
    expect(links).toHaveLength(2);
    expect(leftOut).toEqual([]);
  });

  it('splits a group that does not fit one code in halves until each part fits', () => {
    // Ten accounts of about 840 link characters each; a code is taken to hold 2,953 characters.
    const records = Array.from({ length: 10 }, (_, index) => record(index, {}, `${index}`.padEnd(600, 'x')));
    const plan = planExportPages(records, 2953);
    const { leftOut } = plan;
    const links = linksOf(plan);
    expect(
      links.map((page) =>
        namesOn(page)
          .map((name) => name![0])
          .join(''),
      ),
    ).toEqual(['012', '34', '567', '89']);
    expect(leftOut).toEqual([]);
  });

  it('leaves out a token too large for any code and still places the others', () => {
    const huge = 'y'.repeat(3000);
    const plan = planExportPages([record(0), record(1, {}, huge), record(2)]);
    const { leftOut } = plan;
    const links = linksOf(plan);
    expect(leftOut).toEqual([{ id: 'id-1', name: huge, reason: 'tooLarge' }]);
    expect(links.map(namesOn)).toEqual([['Token 0'], ['Token 2']]);
  });

  it('leaves out a token whose key gives no bytes', () => {
    const plan = planExportPages([record(0, {}, 'Empty', ' - '), record(1)]);
    const { leftOut } = plan;
    const links = linksOf(plan);
    expect(leftOut).toEqual([{ id: 'id-0', name: 'Empty', reason: 'noKey' }]);
    expect(links.map(namesOn)).toEqual([['Token 1']]);
  });

  it('exports a key typed with spaces, hyphens or lower case as the bytes of its clean form', () => {
    const typed = planExportPages([record(0, {}, 'n', 'jbsw y3dp-ehpk 3pxp')]);
    const clean = planExportPages([record(0, {}, 'n', KEY)]);
    expect(linksOf(typed)).toEqual(linksOf(clean));
  });

  // Names whose group of ten lands on either side of a code's capacity, in one-, two-, three- and four-byte
  // characters: told from the lengths or from the built link, the pages are those the whole links give.
  it.each(['a', 'é', '€', '😀', 'a+/'])(
    'keeps ten names of %s on one page only when their link fits',
    (unit) => {
      for (let repeat = 1; repeat <= 260; repeat += 9) {
        const records = Array.from({ length: 10 }, (_, index) =>
          record(index, {}, `${index}${unit.repeat(repeat)}`),
        );
        const whole = buildMigrationUri(
          records.map((r) => ({ type: 'totp', name: r.__decrypted!.name, secret: r.__decrypted!.key })),
        );
        const plan = planExportPages(records);
        if (whole.length <= QR_BYTE_CAPACITY) {
          expect(linksOf(plan)).toEqual([whole]);
        } else {
          expect(plan.pages.length).toBeGreaterThan(1);
          expect(linksOf(plan).every((link) => link.length <= QR_BYTE_CAPACITY)).toBe(true);
          expect(linksOf(plan).flatMap(namesOn)).toEqual(records.map((r) => r.__decrypted!.name));
        }
      }
    },
  );

  it('builds the link of a page only when it is asked for, and each once', () => {
    const plan = planExportPages(Array.from({ length: 5000 }, (_, index) => record(index)));
    expect(plan.pages).toHaveLength(500);
    const first = plan.linkOf(0);
    expect(plan.linkOf(0)).toBe(first);
    expect(namesOn(plan.linkOf(499))).toEqual(
      Array.from({ length: 10 }, (_, index) => `Token ${4990 + index}`),
    );
  });
});

describe('createPageDrawer', () => {
  it('draws a page only when it is asked for, and each page once', () => {
    const plan = planExportPages(Array.from({ length: 5000 }, (_, index) => record(index)));
    const links = [plan.linkOf(0), plan.linkOf(1)];
    const drawn: string[] = [];
    const draw = createPageDrawer(plan.linkOf, (link) => {
      drawn.push(link);
      return `<svg>${drawn.length}</svg>`;
    });
    expect(drawn).toEqual([]);
    expect(draw(0)).toBe('<svg>1</svg>');
    expect(draw(1)).toBe('<svg>2</svg>');
    expect(draw(0)).toBe('<svg>1</svg>');
    expect(drawn).toEqual([links[0], links[1]]);
  });
});
