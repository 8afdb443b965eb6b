import { HostChannel } from './hostChannel';
import { invoke } from './hostInvoke';
import { utf8Body } from './utf8Body';
import { inPathOrder, PARTED_WRITE_FROM, writeInParts } from './writeInParts';

/** Directory kinds as the host numbers them; the page itself only asks for AppData. */
export const DirectoryKind = {
  Audio: 1,
  Cache: 2,
  Config: 3,
  Data: 4,
  LocalData: 5,
  Document: 6,
  Download: 7,
  Picture: 8,
  Public: 9,
  Video: 10,
  Resource: 11,
  Temp: 12,
  AppConfig: 13,
  AppData: 14,
  AppLocalData: 15,
  AppCache: 16,
  AppLog: 17,
  Desktop: 18,
  Executable: 19,
  Font: 20,
  Home: 21,
  Runtime: 22,
  Template: 23,
} as const;
export type DirectoryKind = (typeof DirectoryKind)[keyof typeof DirectoryKind];

export interface CommandLineMatch {
  value: string | null;
  occurrences: number;
}

export interface CommandLineMatches {
  args: Record<string, CommandLineMatch>;
  subcommand: null;
}

export interface WriteFileOptions {
  append?: boolean;
  create?: boolean;
  createNew?: boolean;
  mode?: number;
}

export interface SaveDialogFilter {
  name: string;
  extensions: string[];
}

export interface SaveDialogOptions {
  defaultPath?: string;
  title?: string;
  filters?: SaveDialogFilter[];
}

export interface UpdateMetadata {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: unknown;
}

export type UpdateProgressEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

function toBytes(answer: unknown): Uint8Array {
  if (answer instanceof Uint8Array) {
    return answer;
  }
  if (answer instanceof ArrayBuffer) {
    return new Uint8Array(answer);
  }
  if (ArrayBuffer.isView(answer)) {
    return new Uint8Array(answer.buffer, answer.byteOffset, answer.byteLength);
  }
  if (Array.isArray(answer) && answer.every((n) => Number.isInteger(n) && n >= 0 && n <= 255)) {
    return Uint8Array.from(answer as number[]);
  }
  throw 'unexpected file content from host';
}

/** The host commands with their argument and result types. */
export const hostBridge = {
  application: {
    getName: () => invoke<string>('application.getName'),
  },
  commandLine: {
    getMatches: () => invoke<CommandLineMatches>('commandLine.getMatches'),
  },
  paths: {
    resolveDirectory: (directory: DirectoryKind) => invoke<string>('paths.resolveDirectory', { directory }),
    join: (...paths: string[]) => invoke<string>('paths.join', { paths }),
  },
  files: {
    createDirectory: (path: string, options?: { recursive?: boolean; mode?: number }) =>
      invoke<null>('files.createDirectory', options ? { path, options } : { path }),
    /** The whole file as raw bytes; the host does not decode them. */
    readTextFile: async (path: string) => toBytes(await invoke<unknown>('files.readTextFile', { path })),
    /** `text` as a string, or already as its UTF-8 bytes (a copy of a file's content). */
    writeTextFile: (path: string, text: string | Uint8Array, options?: WriteFileOptions) => {
      // Without an options header the host applies its defaults (create or truncate).
      const headers: Record<string, string> = options
        ? { path: encodeURIComponent(path), options: JSON.stringify(options) }
        : { path: encodeURIComponent(path) };
      const parted =
        typeof text === 'string' &&
        text.length > PARTED_WRITE_FROM &&
        !options?.append &&
        !options?.createNew;
      return inPathOrder(path, parted, () =>
        parted && typeof text === 'string'
          ? writeInParts(text, headers)
          : invoke<null>('files.writeTextFile', typeof text === 'string' ? utf8Body(text) : text, {
              headers,
            }),
      );
    },
    exists: (path: string) => invoke<boolean>('files.exists', { path }),
    remove: (path: string, options?: { recursive?: boolean }) =>
      inPathOrder(path, false, () => invoke<null>('files.remove', options ? { path, options } : { path })),
  },
  dialogs: {
    saveFile: (options: SaveDialogOptions) => invoke<string | null>('dialogs.saveFile', { options }),
  },
  updater: {
    check: () => invoke<UpdateMetadata | null>('updater.check', {}),
    downloadAndInstall: (rid: number, onEvent: HostChannel<UpdateProgressEvent>) =>
      invoke<null>('updater.downloadAndInstall', { onEvent, rid }),
    download: (rid: number, onEvent: HostChannel<UpdateProgressEvent>) =>
      invoke<number>('updater.download', { onEvent, rid }),
    install: (updateRid: number, bytesRid: number) =>
      invoke<null>('updater.install', { updateRid, bytesRid }),
  },
  process: {
    restart: () => invoke<null>('process.restart'),
  },
  webview: {
    /** Ends this page's web process; the host loads the page again in a new one. */
    restartPage: () => invoke<null>('webview.restartPage'),
  },
  resources: {
    close: (rid: number) => invoke<null>('resources.close', { rid }),
  },
};

export type HostBridge = typeof hostBridge;
