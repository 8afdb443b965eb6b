// Delivering a text file on each platform: the host's save dialog and file write on desktop, a download in
// the browser, the share sheet on the mobile builds.
import type { Platform } from '../config/appConfig';
import type { CacheFileService, ShareSheetService } from '../device/shareSheet';
import type { HostBridge } from '../host/hostCommands';

export interface TextFileToShare {
  textContent: string;
  fileName: string;
  title: string;
}

/** A success value (true, or the share sheet's answer), false when the user cancelled, undefined on failure. */
export type ShareResult = unknown;

export interface ShareService {
  shareTextFile(file: TextFileToShare): Promise<ShareResult>;
  canShareFiles(): Promise<boolean>;
}

export interface ShareServiceDeps {
  platform: () => Platform;
  host: Pick<HostBridge, 'dialogs' | 'files'>;
  download: (text: string, fileName: string) => void;
  shareSheet: ShareSheetService;
  cacheFiles: CacheFileService;
}

export const EXPORT_FILE_FILTER = { name: 'ZEMO export files', extensions: ['txt'] };

export function createShareService(deps: ShareServiceDeps): ShareService {
  async function saveOnDesktop({ textContent, fileName, title }: TextFileToShare): Promise<boolean> {
    const path = await deps.host.dialogs.saveFile({
      defaultPath: fileName,
      title,
      filters: [EXPORT_FILE_FILTER],
    });
    if (path === null || path === undefined) {
      return false;
    }
    await deps.host.files.writeTextFile(path, textContent);
    return true;
  }

  async function shareOnDevice({ textContent, fileName, title }: TextFileToShare): Promise<unknown> {
    const { uri } = await deps.cacheFiles.writeFile({ path: fileName, data: textContent, encoding: 'utf8' });
    try {
      return await deps.shareSheet.share({ title, dialogTitle: title, files: [uri] });
    } finally {
      // The secrets are encrypted, but a copy left in the cache serves nobody.
      await deps.cacheFiles.deleteFile({ path: fileName }).catch(() => undefined);
    }
  }

  return {
    async shareTextFile(file) {
      try {
        switch (deps.platform()) {
          case 'desktop':
            return await saveOnDesktop(file);
          case 'web':
            deps.download(file.textContent, file.fileName);
            // The hand-over to the download is all the page can know of.
            return true;
          case 'ios':
          case 'android':
            return await shareOnDevice(file);
          default:
            console.error('ZEMO: sharing not implemented on this platform');
            return undefined;
        }
      } catch (error) {
        // Host failures are short fixed texts; a path may appear, never file content.
        console.error('ZEMO: sharing error', error instanceof Error ? error.message : String(error));
        return undefined;
      }
    },

    async canShareFiles() {
      const platform = deps.platform();
      if (platform === 'ios' || platform === 'android') {
        try {
          return (await deps.shareSheet.canShare()).value;
        } catch {
          return false;
        }
      }
      return platform === 'desktop' || platform === 'web';
    },
  };
}
