import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { base32Decode, base32Encode } from '../tokens/base32';
import { MigrationError, type MigrationAccount } from './migrationAccount';
import { buildMigrationUri, migrationUriToOtpauthUris, parseMigrationUri } from './migrationUri';
import { buildOtpauthUri } from './otpauthLink';
import { encodePayload } from './payload';

const hex = (text: string) => Uint8Array.from(text.match(/../g)!, (pair) => parseInt(pair, 16));
// Node's own base64 is the oracle here, not the application's.
const linkOf = (bytes: Uint8Array) =>
  `otpauth-migration://offline?data=${encodeURIComponent(Buffer.from(bytes).toString('base64'))}`;

// JBSWY3DPEHPK3PXP is "Hello!" followed by de ad be ef.
const KEY = 'JBSWY3DPEHPK3PXP';
// Written out by hand from the wire format: one account (secret, name, SHA1, six digits, TOTP), then version 1,
// batch size 1, batch index 0.
const MAIN_PAYLOAD = hex(
  '0a18' + '0a0a48656c6c6f21deadbeef' + '12046d61696e' + '2001' + '2801' + '3002' + '1001' + '1801' + '2000',
);

describe('buildMigrationUri', () => {
  it('writes the exact payload of an exported account', () => {
    expect(buildMigrationUri([{ type: 'totp', name: 'main', secret: KEY }])).toBe(linkOf(MAIN_PAYLOAD));
  });

  it('writes only the batch fields for no account', () => {
    expect(buildMigrationUri([])).toBe(linkOf(hex('100118012000')));
  });

  it('reads the key the way it was typed: spaces, hyphens and lower case give the same bytes', () => {
    const typed = buildMigrationUri([{ type: 'totp', name: 'main', secret: "jbsw y3dp-ehpk'3pxp" }]);
    expect(typed).toBe(linkOf(MAIN_PAYLOAD));
  });

  it('keeps an empty name and leaves out an absent issuer and counter', () => {
    const link = buildMigrationUri([{ type: 'totp', name: '', secret: KEY }]);
    expect(link).toBe(
      linkOf(hex('0a14' + '0a0a48656c6c6f21deadbeef' + '1200' + '200128013002' + '100118012000')),
    );
  });

  it.each<[MigrationAccount, string]>([
    [{ type: 'totp', name: 'a', secret: KEY, digits: 7 }, 'Unsupported digits'],
    [{ type: 'totp', name: 'a', secret: KEY, algorithm: 'sha1' }, 'Unknown algorithm'],
    [{ type: 'totp', name: 'a', secret: KEY, algorithm: 'X', digits: 7 }, 'Unknown algorithm'],
    [{ type: 'motp', name: 'a', secret: KEY }, 'Unknown type'],
    [{ name: 'a', secret: KEY }, 'Unknown type'],
    [{ type: 'totp', name: 'a', secret: '' }, 'Missing secret'],
    // Characters outside the alphabet are skipped: what remains may be nothing at all.
    [{ type: 'totp', name: 'a', secret: '-- 18 ==' }, 'Missing secret'],
    [{ type: 'totp', name: 'a', secret: 'A' }, 'Missing secret'],
    [{ type: 'totp', name: 'a', secret: '', digits: 7 }, 'Missing secret'],
  ])('refuses %j with %s', (account, message) => {
    expect(() => buildMigrationUri([account])).toThrow(new MigrationError(message));
  });
});

describe('parseMigrationUri', () => {
  it('reads the known payload', () => {
    expect(parseMigrationUri(linkOf(MAIN_PAYLOAD))).toEqual([
      { type: 'totp', name: 'main', issuer: '', algorithm: 'SHA1', digits: 6, secret: KEY },
    ]);
  });

  it('reads a raw "+" in the data as "+", the same as "%2B"', () => {
    const withPlus = [...Array(256).keys()]
      .map((byte) =>
        buildMigrationUri([{ type: 'totp', name: 'x', secret: base32Encode(Uint8Array.of(byte, 251, 239)) }]),
      )
      .find((link) => link.includes('%2B'));
    expect(withPlus).toBeDefined();
    const raw = withPlus!.replaceAll('%2B', '+').replaceAll('%2F', '/').replaceAll('%3D', '=');
    expect(raw).toContain('+');
    expect(parseMigrationUri(raw)).toEqual(parseMigrationUri(withPlus!));
  });

  it('skips unknown fields, keeps the last of a repeated scalar and reads a counter-based account', () => {
    const entry = hex(
      '0a0148' + '1201' + '61' + '2002' + '2801' + '3001' + '3801' + '2802' + '3805' + '4a0178',
    );
    const bytes = new Uint8Array([0x0a, entry.length, ...entry, 0x58, 0x07, 0x10, 0x01]);
    expect(parseMigrationUri(linkOf(bytes))).toEqual([
      { type: 'hotp', name: 'a', issuer: '', algorithm: 'SHA256', digits: 8, counter: 5, secret: 'JA' },
    ]);
  });

  it('gives an empty list for a payload without accounts', () => {
    expect(parseMigrationUri(linkOf(hex('1001')))).toEqual([]);
  });

  const entryLink = (fields: string) => {
    const entry = hex(fields);
    return linkOf(new Uint8Array([0x0a, entry.length, ...entry]));
  };

  it.each([
    ['OTPAUTH-MIGRATION://offline?data=CgA%3D', 'Invalid protocol'],
    ['otpauth://totp/a?secret=AAAA', 'Invalid protocol'],
    ['otpauth-migration://offline?data=', 'Invalid data'],
    ['otpauth-migration://offline?other=CgA', 'Invalid data'],
    ['otpauth-migration://offline?data=%E0%A4%A', 'Invalid data'],
    ['otpauth-migration://offline?data=AB*CD', 'Invalid base64'],
    ['otpauth-migration://offline?data=A', 'Invalid base64'],
    [linkOf(hex('0a05')), 'Invalid payload'],
    [linkOf(hex('0b')), 'Invalid payload'],
    [entryLink('0a0141' + '2001' + '2801'), 'Unknown type'],
    [entryLink('0a0141' + '2000' + '2801' + '3002'), 'Unknown algorithm'],
    [entryLink('0a0141' + '2009' + '2801' + '3002'), 'Unknown algorithm'],
    [entryLink('0a0141' + '2001' + '2803' + '3002'), 'Unknown digits'],
    [entryLink('2001' + '2801' + '3002'), 'Missing secret'],
    [`otpauth-migration://offline?data=${'A'.repeat(70_000)}`, 'Link too long'],
  ])('%s fails with %s', (link, message) => {
    expect(() => parseMigrationUri(link)).toThrow(new MigrationError(message));
  });

  it('never quotes the link or its secret in an error', () => {
    const secretish = 'otpauth-migration://offline?data=SECRETSECRET%ZZ';
    for (const link of [secretish, `${secretish}&data=x`, 'otpauth-migration://off line?data=SECRET']) {
      try {
        parseMigrationUri(link);
      } catch (error) {
        expect((error as Error).message).not.toMatch(/SECRET/);
      }
    }
  });
});

describe('round trips', () => {
  const account = fc.record({
    type: fc.constantFrom('totp', 'hotp'),
    name: fc.string({ maxLength: 60 }),
    issuer: fc.string({ maxLength: 20 }),
    algorithm: fc.constantFrom('SHA1', 'SHA256', 'SHA512', 'MD5'),
    digits: fc.constantFrom(6, 8),
    counter: fc.nat(),
    secret: fc.uint8Array({ minLength: 1, maxLength: 64 }).map((bytes) => base32Encode(bytes)),
  });

  it('a written link reads back as the same accounts', () => {
    fc.assert(
      fc.property(fc.array(account, { maxLength: 12 }), (accounts) => {
        // Only counter-based accounts carry a counter.
        const written = accounts.map(({ counter, ...rest }) =>
          rest.type === 'hotp' ? { ...rest, counter } : rest,
        );
        expect(parseMigrationUri(buildMigrationUri(written))).toEqual(written);
      }),
    );
  });

  it('the secret bytes survive base32 both ways', () => {
    fc.assert(
      fc.property(fc.uint8Array({ minLength: 1, maxLength: 40 }), (bytes) => {
        const [read] = parseMigrationUri(
          buildMigrationUri([{ type: 'totp', name: 'n', secret: base32Encode(bytes) }]),
        );
        expect(base32Decode(read.secret!)).toEqual(bytes);
      }),
    );
  });
});

describe('buildOtpauthUri', () => {
  it.each<[MigrationAccount, string]>([
    [
      { type: 'totp', name: 'main', issuer: 'Acme', algorithm: 'SHA1', digits: 6, secret: KEY },
      `otpauth://totp/Acme%3Amain?issuer=Acme&algorithm=SHA1&digits=6&secret=${KEY}`,
    ],
    [{ type: 'totp', name: 'me', issuer: '', secret: KEY }, `otpauth://totp/me?secret=${KEY}`],
    [
      { type: 'totp', name: 'x y', issuer: 'A B', period: 60, counter: 3, secret: KEY },
      `otpauth://totp/A%20B%3Ax%20y?issuer=A+B&period=60&secret=${KEY}`,
    ],
    [
      { type: 'hotp', name: "a+b/é*'", counter: 7, period: 30, secret: KEY },
      `otpauth://hotp/a%2Bb%2F%C3%A9*'?counter=7&secret=${KEY}`,
    ],
    [{ type: 'hotp', name: 'c', counter: 0, secret: KEY }, `otpauth://hotp/c?secret=${KEY}`],
  ])('%j gives %s', (account, link) => {
    expect(buildOtpauthUri(account)).toBe(link);
  });

  it('turns every account of a migration link into its account link, in order', () => {
    const link = linkOf(
      encodePayload({
        otpParameters: [
          {
            secret: hex('48656c6c6f21deadbeef'),
            name: 'main',
            issuer: 'Acme',
            algorithm: 1,
            digits: 1,
            type: 2,
          },
          { secret: hex('01'), name: 'h', algorithm: 1, digits: 2, type: 1, counter: 0 },
        ],
      }),
    );
    expect(migrationUriToOtpauthUris(link)).toEqual([
      `otpauth://totp/Acme%3Amain?issuer=Acme&algorithm=SHA1&digits=6&secret=${KEY}`,
      'otpauth://hotp/h?algorithm=SHA1&digits=8&secret=AE',
    ]);
  });
});
