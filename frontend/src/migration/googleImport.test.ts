import { describe, expect, it } from 'vitest';
import { appConfig, OP_IMPORTED } from '../config/appConfig';
import { isSupportedAccount, planGoogleImport, safeReason } from './googleImport';
import { MigrationError } from './migrationAccount';
import { buildMigrationUri } from './migrationUri';

const KEY = 'JBSWY3DPEHPK3PXP';

describe('planGoogleImport', () => {
  it('makes a new imported record of each account, named by its whole label', () => {
    const link = buildMigrationUri([
      { type: 'totp', name: 'main', issuer: 'Acme', secret: KEY },
      { type: 'totp', name: 'a+b'.padEnd(60, 'z'), secret: KEY },
    ]);
    const first = planGoogleImport(link, appConfig);
    const second = planGoogleImport(link, appConfig);
    expect(first.skipped).toBe(0);
    expect(first.records.map((record) => record.__decrypted)).toEqual([
      { name: 'Acme:main', key: KEY, group: 'default', icon: '', iconName: '' },
      { name: 'a+b'.padEnd(50, 'z'), key: KEY, group: 'default', icon: '', iconName: '' },
    ]);
    expect(first.records.every((record) => record.lastOp === OP_IMPORTED)).toBe(true);
    // The same code scanned twice adds every account twice.
    const ids = [...first.records, ...second.records].map((record) => record.id);
    expect(new Set(ids).size).toBe(4);
  });

  it('refuses the accounts whose codes would be wrong here and says how many', () => {
    const link = buildMigrationUri([
      { type: 'hotp', name: 'counter', secret: KEY, counter: 4 },
      { type: 'totp', name: 'sha256', secret: KEY, algorithm: 'SHA256' },
      { type: 'totp', name: 'sha512', secret: KEY, algorithm: 'SHA512' },
      { type: 'totp', name: 'eight', secret: KEY, digits: 8 },
      { type: 'totp', name: 'kept', secret: KEY },
    ]);
    const plan = planGoogleImport(link, appConfig);
    expect(plan.skipped).toBe(4);
    expect(plan.records.map((record) => record.__decrypted!.name)).toEqual(['kept']);
  });

  it('gives no record for a code without accounts', () => {
    expect(planGoogleImport(buildMigrationUri([]), appConfig)).toEqual({ records: [], skipped: 0 });
  });

  it('accepts the period of 30 seconds only', () => {
    const base = { type: 'totp', algorithm: 'SHA1', digits: 6, secret: KEY };
    expect([undefined, 30, 60].map((period) => isSupportedAccount({ ...base, period }))).toEqual([
      true,
      true,
      false,
    ]);
  });
});

describe('safeReason', () => {
  it.each([
    [new MigrationError('Invalid data'), 'Invalid data'],
    [new Error('Invalid secret'), 'Invalid secret'],
    // The URL and base64 decoders may quote their input: only their kind is shown.
    [new TypeError('Invalid URL: otpauth-migration://offline?data=SECRET'), 'TypeError'],
    [new DOMException('bad SECRET', 'InvalidCharacterError'), 'InvalidCharacterError'],
    ['SECRET', 'Error'],
  ])('%s is shown as %s', (error, reason) => {
    expect(safeReason(error)).toBe(reason);
  });
});
