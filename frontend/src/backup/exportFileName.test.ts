import { afterEach, describe, expect, it } from 'vitest';
import { exportFileName, formatDateTime } from './exportFileName';

const originalZone = process.env.TZ;
afterEach(() => {
  process.env.TZ = originalZone;
});

describe('export file name', () => {
  it('is the local date and time, every part on two digits', () => {
    expect(exportFileName(new Date(2026, 0, 5, 9, 3, 7))).toBe('2026-01-05-09-03-07-keys-export.v4.zemo.txt');
    expect(formatDateTime(new Date(2026, 10, 25, 23, 59, 59))).toBe('2026-11-25 23:59:59');
  });

  // Node follows a change of TZ at run time.
  it.each([
    ['UTC', '2025-12-31-23-59-59'],
    ['America/Los_Angeles', '2025-12-31-15-59-59'],
    ['Pacific/Kiritimati', '2026-01-01-13-59-59'],
  ])('in %s names the local time of the instant', (zone, stamp) => {
    process.env.TZ = zone;
    expect(exportFileName(new Date(Date.UTC(2025, 11, 31, 23, 59, 59)))).toBe(
      `${stamp}-keys-export.v4.zemo.txt`,
    );
  });

  it('gives two exports in the same second the same name', () => {
    const second = Date.UTC(2026, 4, 1, 10, 0, 0);
    expect(exportFileName(new Date(second + 1))).toBe(exportFileName(new Date(second + 998)));
  });
});
