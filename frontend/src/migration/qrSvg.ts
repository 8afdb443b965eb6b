import { encode } from 'uqr';

const MODULE = 10;
const QUIET_ZONE = 4;

export class QrCapacityError extends Error {
  override name = 'QrCapacityError';
  constructor() {
    super('Too much data for one QR code');
  }
}

/** Bytes one byte-mode segment holds at error correction L in version 40, the largest code. */
export const QR_BYTE_CAPACITY = 2953;

/** Whether `qrCodeSvg` can draw the text, told without encoding it. */
export function fitsOneCode(text: string): boolean {
  return new TextEncoder().encode(text).byteLength <= QR_BYTE_CAPACITY;
}

/**
 * The QR code of a text as SVG: its UTF-8 bytes in one byte-mode segment, error correction L and never more,
 * the smallest version that holds them, the mask of lowest penalty, 4 light modules around. One path of
 * 10 × 10 squares, dark modules in row order. Throws `QrCapacityError` past version 40.
 */
export function qrCodeSvg(text: string): string {
  let modules: boolean[][];
  try {
    // Bytes, not text: the encoder would pick its own segment mode for a text.
    modules = encode(Array.from(new TextEncoder().encode(text)), {
      ecc: 'L',
      boostEcc: false,
      border: QUIET_ZONE,
    }).data;
  } catch (error) {
    if (error instanceof RangeError) {
      throw new QrCapacityError();
    }
    throw error;
  }
  const width = modules.length * MODULE;
  const squares: string[] = [];
  modules.forEach((row, y) => {
    row.forEach((dark, x) => {
      if (dark) {
        squares.push(`M${x * MODULE},${y * MODULE}h10v10h-10z`);
      }
    });
  });
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${width} ${width}">` +
    `<rect fill="white" width="${width}" height="${width}"/>` +
    `<path fill="black" d="${squares.join('')}"/></svg>`
  );
}
