import { writable, type Readable } from 'svelte/store';

/** Answers whether the page runs inside a native mobile shell; desktop and web builds have none. */
export type NativePlatformProbe = () => Promise<boolean>;

const noNativeShell: NativePlatformProbe = async () => false;

const scannerSupport = writable<boolean | null>(null);

/** Whether a camera QR scanner exists: null until known, then true on "ios" and "android" only. */
export const isScannerSupported: Readable<boolean | null> = { subscribe: scannerSupport.subscribe };

export async function detectScannerSupport(probe: NativePlatformProbe = noNativeShell): Promise<void> {
  try {
    scannerSupport.set(Boolean(await probe()));
  } catch {
    console.log('ZEMO: could not initialize barcode scanner, likely does not exist on this device');
    scannerSupport.set(false);
  }
}

// Asked as soon as the module loads, without waiting.
void detectScannerSupport();
