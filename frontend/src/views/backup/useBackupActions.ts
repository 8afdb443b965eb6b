// The backup actions as a view calls them; the view owns the Confirmer that shows their questions.
import { shareService } from '../../backup/index';
import { exportBackup, importBackup, type BackupServices } from './backupActions';
import { deviceShell } from '../../device/index';
import type { ConfirmerConfiguration } from '../../kit/index';
import { useContext } from '../../shell/context';
import { navigate } from '../../shell/router';

export interface BackupActions {
  exportBackup(): Promise<void>;
  importBackup(): Promise<void>;
  /** Whether this platform can deliver a file at all; read once when the view opens. */
  canShareFiles(): Promise<boolean>;
}

/**
 * Call during a component's initialisation (it looks the services up). `confirm` receives each configuration
 * for the view's `Confirmer`: the import's questions, and an empty record to close it.
 */
export function useBackupActions(confirm: (configuration: ConfirmerConfiguration) => void): BackupActions {
  const services: BackupServices = {
    appConfig: useContext('appConfig'),
    storage: useContext('storage'),
    tokens: useContext('tokens'),
    appState: useContext('appState'),
    user: useContext('user'),
    toastStore: useContext('toastStore'),
    busyState: useContext('busyState'),
    share: shareService(),
    filePicker: deviceShell().filePicker,
    navigate,
    confirm,
  };
  return {
    exportBackup: () => exportBackup(services),
    importBackup: () => importBackup(services),
    canShareFiles: () => services.share.canShareFiles(),
  };
}
