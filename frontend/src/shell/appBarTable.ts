import type { Writable } from 'svelte/store';

export type BackTarget = false | null | string | (() => void);

export interface AppBarFields {
  appBarTitle: string;
  showAppBarIcon: boolean;
  showProgressBar: boolean;
  backButtonTarget: BackTarget;
  showBottomBar: boolean;
  transparentInterface: boolean;
}

export interface UiStateFields extends AppBarFields {
  listMode: 'list' | 'undelete';
  lowHeight: boolean;
  contentState: 'booting' | 'loading' | 'onboarding' | 'ready';
}

type Row = [
  title: string,
  icon: boolean,
  progress: boolean,
  back: string | null,
  bottom: boolean,
  transparent: boolean,
];

const row = ([
  appBarTitle,
  showAppBarIcon,
  showProgressBar,
  backButtonTarget,
  showBottomBar,
  transparentInterface,
]: Row) => ({
  appBarTitle,
  showAppBarIcon,
  showProgressBar,
  backButtonTarget,
  showBottomBar,
  transparentInterface,
});

export const HOME_LIST_ROW: AppBarFields = row(['pageTitles.home', true, true, null, true, false]);

const ROWS: Record<string, Row> = {
  '/passwordprompt': ['pageTitles.pwdPrompt', true, false, null, false, false],
  '/onboarding/biometrics': ['pageTitles.biometrics', true, false, null, false, false],
  '/add/method': ['pageTitles.addCode', false, false, '/', false, false],
  '/add/qrcode': ['pageTitles.addCode', false, false, '/add/method', false, true],
  '/add/validate': ['pageTitles.addCode', false, true, '/add/method', false, false],
  '/edit': ['pageTitles.editCode', false, false, '/', false, false],
  '/syncsettings': ['pages.syncSettings', false, false, '/', true, false],
  '/syncsettings/scankey': ['pages.scanSyncKey', false, false, '/syncsettings', false, true],
  '/settings': ['pages.settings', false, false, '/', true, false],
  '/import': ['pages.import', false, false, '/settings', false, false],
  '/importgoogle': ['pages.importGoogle', false, false, '/settings', false, false],
  '/importgoogle/start': ['pages.importGoogleStart', false, false, '/settings', false, false],
  '/importgoogle/qrcode': ['pages.importGoogleScan', false, false, '/importgoogle/start', false, true],
  '/importgoogle/confirm': ['pages.importGoogleConfirm', false, false, '/importgoogle/start', false, false],
  '/exportgoogle/start': ['pages.exportGoogleStart', false, false, '/settings', false, false],
  '/exportgoogle/qrcodes': ['pages.exportGoogleQrcodes', false, false, '/settings', false, false],
  '/passwordchange': ['password.change', false, false, '/settings', false, false],
  '/about': ['pages.about', true, false, '/', true, false],
};

export interface AppBarContext {
  listMode: 'list' | 'undelete';
  scannerSupported: boolean;
  /** Leaves the trash: back to the list and its home header. */
  leaveTrash: () => void;
}

/** The app-bar fields of a path, or null for a path without a row (the previous values stay). */
export function appBarFieldsFor(path: string, context: AppBarContext): AppBarFields | null {
  if (path === '/') {
    return context.listMode === 'undelete'
      ? row(['edit.back', false, false, null, true, false])
      : { ...HOME_LIST_ROW };
  }
  if (path === '/add/key') {
    return row([
      'pageTitles.addCode',
      false,
      false,
      context.scannerSupported ? '/add/method' : '/',
      false,
      false,
    ]);
  }
  const found = ROWS[path];
  return found ? row(found) : null;
}

/** Writes the row of the path into the interface state; the trash row gets its return function. */
export function applyAppBar(appState: Writable<UiStateFields>, path: string, context: AppBarContext): void {
  const fields = appBarFieldsFor(path, context);
  if (!fields) {
    return;
  }
  if (path === '/' && context.listMode === 'undelete') {
    fields.backButtonTarget = context.leaveTrash;
  }
  appState.update((state) => Object.assign(state, fields));
}
