import { writable, type Writable } from 'svelte/store';

export interface UiState {
  listMode: 'list' | 'undelete';
  showProgressBar: boolean;
  /** False or null: no back button; a path: go there; a function: run it. */
  backButtonTarget: false | null | string | (() => void);
  showBottomBar: boolean;
  transparentInterface: boolean;
  appBarTitle: string;
  showAppBarIcon: boolean;
  lowHeight: boolean;
  contentState: 'booting' | 'loading' | 'onboarding' | 'ready';
}

export function initialUiState(): UiState {
  return {
    listMode: 'list',
    showProgressBar: false,
    backButtonTarget: false,
    showBottomBar: true,
    transparentInterface: false,
    appBarTitle: '',
    showAppBarIcon: true,
    lowHeight: false,
    contentState: 'booting',
  };
}

export function createUiState(): Writable<UiState> {
  return writable(initialUiState());
}

export const appState: Writable<UiState> = createUiState();
