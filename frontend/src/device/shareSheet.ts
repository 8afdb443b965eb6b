// Handing a file to another application: the share sheet of the mobile builds, unavailable here.

export interface ShareSheetService {
  canShare(): Promise<{ value: boolean }>;
  share(options: { title: string; dialogTitle: string; files: string[] }): Promise<unknown>;
}

/** Files in the application's cache directory, for the share sheet to read. */
export interface CacheFileService {
  writeFile(options: { path: string; data: string; encoding: 'utf8' }): Promise<{ uri: string }>;
  deleteFile(options: { path: string }): Promise<void>;
}

export const unavailableShareSheet: ShareSheetService = {
  canShare: () => Promise.resolve({ value: false }),
  share: () => Promise.reject(new Error('Share sheet is not available')),
};

export const unavailableCacheFiles: CacheFileService = {
  writeFile: () => Promise.reject(new Error('Cache files are not available')),
  deleteFile: () => Promise.reject(new Error('Cache files are not available')),
};

/** A text handed to the web view as a download under the file name (platform "web"). */
export function downloadTextFile(text: string, fileName: string, page: Document = document): void {
  const url = URL.createObjectURL(new Blob([text], { type: 'text/plain;charset=utf-8' }));
  const link = page.createElement('a');
  link.href = url;
  link.download = fileName;
  link.hidden = true;
  page.body.append(link);
  try {
    link.click();
  } finally {
    link.remove();
    // The download has its own copy once started; the address is not needed any longer.
    setTimeout(() => URL.revokeObjectURL(url), 60_000);
  }
}
