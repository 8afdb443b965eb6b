// The settings view's two backup actions: export the stored vault to a file, import one back. Their outcomes
// reach the user as toasts and through the view's Confirmer.
import { get, type Readable, type Writable } from 'svelte/store';
import {
  BackupImportError,
  MAX_BACKUP_BYTES,
  decryptBackupRecords,
  exportFileName,
  opensWith,
  readBackupState,
  type BackupState,
  type OpenedBackup,
  type ShareService,
} from '../../backup/index';
import type { AppConstants } from '../../config/appConfig';
import { fromBase64, utf8Decode, type PasswordInput } from '../../crypto/index';
import { PICK_CANCELED, type FilePickerService } from '../../device/filePicker';
import { escapeHtml, translate, translateWithArgs } from '../../i18n/index';
import type { ConfirmerConfiguration } from '../../kit/index';
import type { TokenRecord } from '../../model/tokenRecord';
import type { StorageResult } from '../../storage/index';
import { DANGER_TOAST, OK_TOAST, type BusyState, type ToastSink } from '../../stores/index';
import { serializeState, type ImportPreview, type TokensStore } from '../../tokens/index';
import { isVaultDocument } from '../../tokens/vaultDocument';
import { importToast } from '../shared/operationToasts';
import { importPreviewText } from './importPreviewText';

export interface BackupServices {
  appConfig: AppConstants;
  storage: { getKey(key: string): Promise<StorageResult<unknown>> };
  tokens: Pick<TokensStore, 'previewImport' | 'importPreviewed'>;
  appState: Writable<{ listMode: 'list' | 'undelete' }>;
  user: Readable<{ password: PasswordInput }>;
  toastStore: ToastSink;
  /** The header's spinner: key derivations and a large merge take seconds. */
  busyState: Pick<BusyState, 'startSpinner' | 'stopSpinner'>;
  share: ShareService;
  filePicker: FilePickerService;
  navigate: (path: string) => void;
  /** Shows a confirmation card; an empty record hides it. The owner renders the `Confirmer`. */
  confirm: (configuration: ConfirmerConfiguration) => void;
  now?: () => Date;
}

/** Runs work under the named spinner, which shows only once the work has taken a while. */
async function withSpinner<T>(services: BackupServices, name: string, work: () => Promise<T>): Promise<T> {
  services.busyState.startSpinner(name);
  try {
    return await work();
  } finally {
    services.busyState.stopSpinner(name);
  }
}

/** Writes the vault as stored (every secret part still encrypted) to a file of the user's choice. */
export async function exportBackup(services: BackupServices): Promise<void> {
  const failed = () =>
    services.toastStore.add({ message: translate('io.exportFailure'), classes: DANGER_TOAST });
  let delivered: unknown;
  let count: number;
  try {
    // Not over the save panel: that waits for the user, not for us.
    const exported = await withSpinner(services, 'exportBackup', async () => {
      // A decrypting read: a vault that does not open with the current password would give a useless backup.
      const read = await services.storage.getKey('secrets');
      if (!read.ok || !isVaultDocument(read.value)) {
        throw new Error(read.ok ? 'no vault' : read.reason);
      }
      return {
        text: JSON.stringify({ state: serializeState(read.value, false) }),
        count: read.value.config.length,
      };
    });
    count = exported.count;
    const name = exportFileName(services.now?.());
    delivered = await services.share.shareTextFile({
      textContent: exported.text,
      fileName: name,
      title: name,
    });
  } catch (error) {
    console.error('Export failed', error instanceof Error ? error.message : typeof error);
    failed();
    return;
  }
  if (delivered === false) {
    return; // the user cancelled the dialog
  }
  if (delivered === undefined || delivered === null) {
    // Never let a user believe a backup exists when none was written.
    failed();
    return;
  }
  services.toastStore.add({
    message: translateWithArgs('io.exportSuccess', [String(count)]),
    classes: OK_TOAST,
  });
}

/** The chosen file's text; null when the user closed the chooser. */
async function pickBackupFile(picker: FilePickerService): Promise<string | null> {
  let files;
  try {
    ({ files } = await picker.pickFiles({
      types: ['text/plain'],
      readData: true,
      multiple: false,
      maxDataBytes: MAX_BACKUP_BYTES,
    }));
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    if (message === PICK_CANCELED) {
      return null;
    }
    console.error('ZEMO: Error picking file', message);
    throw new BackupImportError(message);
  }
  const file = files[0];
  if (!file) {
    return null;
  }
  if (file.size > MAX_BACKUP_BYTES) {
    throw new BackupImportError(translate('io.importErrorFileTooLarge'));
  }
  return file.data ? utf8Decode(fromBase64(file.data)) : '';
}

type EarlierPasswordAnswer = { opened: OpenedBackup } | { error: unknown } | null;

/**
 * A backup made before a password change: the password card asks for the one it was made under (the card's own
 * lock-out applies) and the records are opened with it. Null when the user cancels.
 */
function askEarlierPassword(services: BackupServices, state: BackupState): Promise<EarlierPasswordAnswer> {
  return new Promise((resolve) => {
    let answer: EarlierPasswordAnswer = null;
    services.confirm({
      subject: 'importDataPassword',
      withConfirm: false,
      withPasswordConfirm: true,
      type: '2_warning',
      pwdTitle: translate('io.importEarlierPasswordTitle'),
      pwdTip: translate('io.importEarlierPasswordTip'),
      pwdVerifyButtonText: 'confirmer.buttonConfirm',
      pwdCancelButtonText: 'confirmer.buttonCancel',
      isValidPassword: (typed) =>
        withSpinner(services, 'importBackup', async () => {
          if (!typed || !(await opensWith(state, typed))) {
            return false;
          }
          try {
            answer = { opened: await decryptBackupRecords(state, typed) };
          } catch (error) {
            // The password was right; the file is damaged.
            answer = { error };
          }
          return true;
        }),
      onConfirmed: () => resolve(answer),
      onCancelled: () => {
        services.confirm({});
        resolve(null);
      },
    });
  });
}

async function readRecords(services: BackupServices, text: string): Promise<OpenedBackup | null> {
  const read = await withSpinner(services, 'importBackup', async () => {
    const state = readBackupState(text);
    const password = get(services.user).password;
    return {
      state,
      opened: (await opensWith(state, password)) ? await decryptBackupRecords(state, password) : null,
    };
  });
  if (read.opened) {
    return read.opened;
  }
  const answer = await askEarlierPassword(services, read.state);
  if (answer && 'error' in answer) {
    throw answer.error;
  }
  return answer ? answer.opened : null;
}

function importFailed(services: BackupServices, error: unknown): void {
  const cause = error instanceof BackupImportError ? error.causeText : undefined;
  if (!(error instanceof BackupImportError)) {
    console.error('Import failed', error instanceof Error ? error.name : typeof error);
  }
  services.toastStore.add({
    message: translate('io.importError') + (cause ? `(${escapeHtml(cause)})` : ''),
    classes: DANGER_TOAST,
  });
}

/**
 * Reads a backup file, opens it with the current password (or the one it was made under), asks for confirmation
 * and merges its records; the merged vault is saved under the current password. Nothing changes before the user
 * confirms.
 */
export async function importBackup(services: BackupServices): Promise<void> {
  let opened: OpenedBackup | null;
  try {
    // The chooser opens first, while the user's click still counts.
    const text = await pickBackupFile(services.filePicker);
    if (text === null) {
      return;
    }
    opened = await readRecords(services, text);
  } catch (error) {
    importFailed(services, error);
    return;
  }
  if (!opened) {
    return;
  }
  await confirmPreviewed(services, opened);
}

/**
 * Computes the merge without saving and asks with its counts; confirming stores exactly that merge. When the list
 * changed meanwhile (a download, an edit), the merge is computed and asked for again.
 */
async function confirmPreviewed(services: BackupServices, opened: OpenedBackup): Promise<void> {
  const incoming = opened.records as unknown as TokenRecord[];
  const preview = await withSpinner(services, 'importBackup', () => services.tokens.previewImport(incoming));
  if (!preview.ok) {
    console.error('Import failed', preview.detail);
    importToast(services.toastStore, preview);
    return;
  }
  const found = opened.records.length;
  services.confirm({
    subject: 'importData',
    withConfirm: true,
    withPasswordConfirm: false,
    confirmTitle: translate('confirmer.areYouSure'),
    confirmMessage: importPreviewText(found, opened.unreadable, preview.result, opened.positions),
    buttonConfirmText: 'io.importConfirmButton',
    buttonCancelText: 'io.importCancelButton',
    pwdTitle: '',
    pwdTip: '',
    pwdVerifyButtonText: 'confirmer.buttonConfirm',
    pwdCancelButtonText: 'confirmer.buttonCancel',
    onConfirmed: () => void storePreviewed(services, opened, preview),
    onCancelled: () => services.confirm({}),
  });
}

async function storePreviewed(
  services: BackupServices,
  opened: OpenedBackup,
  preview: Extract<ImportPreview, { ok: true }>,
): Promise<void> {
  services.confirm({});
  const outcome = await withSpinner(services, 'importBackup', () => services.tokens.importPreviewed(preview));
  if (!outcome.ok && outcome.reason === 'changedMeanwhile') {
    await confirmPreviewed(services, opened);
    return;
  }
  if (!outcome.ok) {
    console.error('Import failed', outcome.detail);
  }
  importToast(services.toastStore, outcome);
  services.appState.update((state) => ({ ...state, listMode: 'list' }));
  if (outcome.ok && outcome.result.processed > 0) {
    services.navigate('/');
  }
}
