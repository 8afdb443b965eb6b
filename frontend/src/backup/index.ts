// Entry of the backup files and their delivery.
import { appConfig } from '../config/appConfig';
import { deviceShell } from '../device/index';
import { downloadTextFile } from '../device/shareSheet';
import { hostBridge } from '../host/hostCommands';
import { createShareService, type ShareService } from './shareService';

export {
  BackupImportError,
  MAX_BACKUP_BYTES,
  decryptBackupRecords,
  opensWith,
  readBackupState,
  type BackupState,
  type OpenedBackup,
} from './backupFile';
export { exportFileName, formatDateTime } from './exportFileName';
export { createShareService, type ShareService, type TextFileToShare } from './shareService';

let defaultShare: ShareService | null = null;

/** The page's one share service: the host's save dialog on desktop, a download on the web. */
export function shareService(): ShareService {
  defaultShare ??= createShareService({
    platform: () => appConfig.platform,
    host: hostBridge,
    download: (text, fileName) => downloadTextFile(text, fileName),
    shareSheet: deviceShell().shareSheet,
    cacheFiles: deviceShell().cacheFiles,
  });
  return defaultShare;
}
