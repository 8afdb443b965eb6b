import { appConfig } from '../../config/appConfig';
import { deviceShell, type ClipboardService } from '../../device/index';
import { nextTotpCode, totpCode } from '../../tokens/totp';
import type { TokenRecord } from '../../model/tokenRecord';

/** The code of the period we are in now: the list's copy may be from an earlier period (sleep, throttling). */
export function currentCode(record: Pick<TokenRecord, 'token' | '__decrypted'>, now = Date.now()): string {
  return totpCode(record.__decrypted?.key, appConfig.otpCycleDuration, now) ?? record.token ?? '';
}

export function upcomingCode(record: Pick<TokenRecord, '__decrypted'>, now = Date.now()): string {
  return nextTotpCode(record, now) ?? '';
}

let clipboardOverride: ClipboardService | null = null;

/** Tests hand in a clipboard of their own. */
export function setClipboard(clipboard: ClipboardService | null): void {
  clipboardOverride = clipboard;
}

/** Writes a code to the clipboard; false when there is none or the write fails (nothing is shown then). */
export async function copyToClipboard(code: string): Promise<boolean> {
  if (!code) {
    return false;
  }
  try {
    await (clipboardOverride ?? deviceShell().clipboard).write({ string: code });
    return true;
  } catch (error) {
    console.error('copyToClipboard', error instanceof Error ? error.message : 'failed');
    return false;
  }
}
