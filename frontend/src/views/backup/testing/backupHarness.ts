// A real vault for the backup tests: the storage service over the web driver, real encryption, a real token
// store; only the file delivery, the file chooser and the confirmation card are stand-ins.
import { get, writable } from 'svelte/store';
import { appConfig, OP_CREATED } from '../../../config/appConfig';
import { utf8Encode } from '../../../crypto/index';
import type { FilePickerService } from '../../../device/filePicker';
import type { ConfirmerConfiguration } from '../../../kit/confirmer';
import {
  KeychainStorageDriver,
  STORED,
  StorageService,
  createLocalSecureStore,
} from '../../../storage/index';
import type { ToastMessage } from '../../../stores/index';
import type { TokensSyncConfiguration } from '../../../tokens/storeServices';
import { indexBrandCatalogue } from '../../../tokens/brands/catalogue';
import { createVaultLock } from '../../../session/vaultLock';
import { TokensStore } from '../../../tokens/tokensStore';
import type { BackupServices } from '../backupActions';
import type { ShareService, TextFileToShare } from '../../../backup/shareService';

let folders = 0;

export interface BackupHarness {
  services: BackupServices;
  tokens: TokensStore;
  storage: StorageService;
  toasts: ToastMessage[];
  shared: TextFileToShare[];
  /** What the next delivery answers: true written, false cancelled, undefined failed. */
  delivery: { answer: unknown };
  /** The text the chooser hands over next, or an error it rejects with. */
  chooser: { text?: string; error?: Error; size?: number };
  confirmations: ConfirmerConfiguration[];
  /** Spinners started and not yet stopped, by name. */
  spinning: string[];
  paths: string[];
  setPassword(password: string): void;
  /** Adds a token through the store; its id. */
  add(name: string, key: string): Promise<string>;
}

/** A new, empty data folder (its own storage prefix) unlocked with the password. */
export async function createBackupHarness(password: string): Promise<BackupHarness> {
  folders += 1;
  const user = writable({ password: utf8Encode(password) as Uint8Array | string | null, passwordHint: '' });
  const storage = new StorageService(new KeychainStorageDriver(createLocalSecureStore()));
  storage.setUserStore(user);
  await storage.init(`backup-test-${folders}-`);
  const toasts: ToastMessage[] = [];
  const toastStore = { add: (toast: ToastMessage) => void toasts.push(toast) };
  const tokens = new TokensStore(
    storage,
    { syncDown: () => Promise.resolve(false), syncUp: () => Promise.resolve(false) },
    Object.assign(writable({ isLocalStateDirty: false } as TokensSyncConfiguration), {
      save: () => Promise.resolve(STORED),
    }),
    { lock: createVaultLock(), loadCatalogue: () => Promise.resolve(indexBrandCatalogue({})) },
  );
  await tokens.loadFromStorage();
  const shared: TextFileToShare[] = [];
  const delivery = { answer: true as unknown };
  const share: ShareService = {
    shareTextFile: async (file) => {
      shared.push(file);
      return delivery.answer;
    },
    canShareFiles: async () => true,
  };
  const chooser: BackupHarness['chooser'] = {};
  const filePicker: FilePickerService = {
    pickFiles: async () => {
      if (chooser.error) {
        throw chooser.error;
      }
      const bytes = utf8Encode(chooser.text ?? '');
      let binary = '';
      bytes.forEach((byte) => (binary += String.fromCharCode(byte)));
      return {
        files: [
          {
            name: 'backup.txt',
            mimeType: 'text/plain',
            size: chooser.size ?? bytes.length,
            data: btoa(binary),
          },
        ],
      };
    },
  };
  const confirmations: ConfirmerConfiguration[] = [];
  const paths: string[] = [];
  const spinning: string[] = [];
  const busyState = {
    startSpinner: (name: string) => void spinning.push(name),
    stopSpinner: (name: string) => {
      const index = spinning.lastIndexOf(name);
      if (index >= 0) {
        spinning.splice(index, 1);
      }
    },
  };
  const services: BackupServices = {
    appConfig,
    storage,
    tokens,
    appState: writable({ listMode: 'undelete' as 'list' | 'undelete' }),
    user,
    toastStore,
    busyState,
    share,
    filePicker,
    navigate: (path) => void paths.push(path),
    confirm: (configuration) => void confirmations.push(configuration),
  };
  return {
    services,
    tokens,
    storage,
    toasts,
    shared,
    delivery,
    chooser,
    confirmations,
    spinning,
    paths,
    setPassword: (next) => user.set({ ...get(user), password: utf8Encode(next) }),
    add: async (name, key) => {
      const record = appConfig.DEFAULT_TOKEN;
      const id = crypto.randomUUID();
      await tokens.addTokenConfig({
        ...record,
        id,
        lastOp: OP_CREATED,
        __decrypted: { ...record.__decrypted!, name, key },
      });
      return id;
    },
  };
}
