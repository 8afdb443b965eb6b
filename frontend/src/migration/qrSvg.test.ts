import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { buildMigrationUri } from './migrationUri';
import { fitsOneCode, QrCapacityError, qrCodeSvg } from './qrSvg';

const folder = mkdtempSync(join(tmpdir(), 'zemo-qr-'));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

/** What a standard reader makes of the SVG: zbarimg (zbar-tools) reads it through ImageMagick and librsvg. */
export function decodeWithZbar(svg: string, name = 'code'): string {
  const file = join(folder, `${name}.svg`);
  writeFileSync(file, svg);
  // Its library's own warnings (no system bus here) stay out of the test output.
  return execFileSync('zbarimg', ['--quiet', '--raw', '-Sbinary', file], {
    stdio: ['ignore', 'pipe', 'pipe'],
  }).toString('utf8');
}

describe('qrCodeSvg', () => {
  it('has the exact outer form: a white square, then one black path of 10 × 10 squares', () => {
    const svg = qrCodeSvg('otpauth-migration://offline?data=');
    // 33 bytes need version 3 at level L (version 2 holds 32): 29 modules and 4 around each side.
    expect(svg).toMatch(
      /^<svg xmlns="http:\/\/www\.w3\.org\/2000\/svg" viewBox="0 0 370 370"><rect fill="white" width="370" height="370"\/><path fill="black" d="(M\d+,\d+h10v10h-10z)+"\/><\/svg>$/,
    );
    expect(svg).not.toMatch(/[\n\r\t]|\s{2}|>\s|\s</);
    // The quiet zone is light: the first dark module is the finder's corner at (4, 4).
    expect(svg).toContain('d="M40,40h10v10h-10z');
  });

  it('takes the smallest version at level L, never a higher level', () => {
    const width = (text: string) => Number(/viewBox="0 0 (\d+)/.exec(qrCodeSvg(text))![1]) / 10 - 8;
    // Byte-mode capacities at level L: version 1 holds 17 bytes, version 2 holds 32, version 40 holds 2,953.
    expect(width('x'.repeat(17))).toBe(21);
    expect(width('x'.repeat(18))).toBe(25);
    expect(width('x'.repeat(2953))).toBe(177);
    expect(() => qrCodeSvg('x'.repeat(2954))).toThrow(QrCapacityError);
  });

  it('fitsOneCode tells by bytes, without drawing, what qrCodeSvg can draw', () => {
    // "é" is two bytes: 1,476 of them and one more byte are 2,953 bytes, one more is too many.
    for (const text of ['x'.repeat(2953), 'x'.repeat(2954), 'é'.repeat(1476) + 'x', 'é'.repeat(1477)]) {
      let drawable = true;
      try {
        qrCodeSvg(text);
      } catch (error) {
        expect(error).toBeInstanceOf(QrCapacityError);
        drawable = false;
      }
      expect(fitsOneCode(text)).toBe(drawable);
    }
    expect(fitsOneCode('é'.repeat(1477))).toBe(false);
  });

  it('decodes back to the same migration link', () => {
    const link = buildMigrationUri(
      Array.from({ length: 10 }, (_, index) => ({
        type: 'totp',
        name: `Account ${index} é`,
        secret: 'JBSWY3DPEHPK3PXP' + 'A'.repeat(index),
      })),
    );
    expect(decodeWithZbar(qrCodeSvg(link), 'ten')).toBe(link);
  });
});
