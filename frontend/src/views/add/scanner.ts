// The camera QR scanner of the mobile builds. Desktop and web have none; a build that has one hands it in.

export interface QrScanner {
  /** "granted", "limited", "denied", "prompt"… */
  checkPermission(): Promise<string>;
  requestPermission(): Promise<string>;
  /** The text of one QR code (portrait); empty when the user backed out. */
  scanOne(): Promise<string>;
}

let installed: QrScanner | null = null;

export function setQrScanner(scanner: QrScanner | null): void {
  installed = scanner;
}

export function qrScanner(): QrScanner | null {
  return installed;
}

const ALLOWED = new Set(['granted', 'limited']);

/** Reads the permission, asks once unless already allowed; a failing check counts as refused. */
export async function cameraAllowed(scanner: QrScanner): Promise<boolean> {
  try {
    let state = await scanner.checkPermission();
    if (!ALLOWED.has(state)) {
      state = await scanner.requestPermission();
    }
    return ALLOWED.has(state);
  } catch (error) {
    console.error('validatePermissions error', error instanceof Error ? error.message : 'failed');
    return false;
  }
}
