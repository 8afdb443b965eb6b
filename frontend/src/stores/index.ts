export { readable, writable, derived, get, type Readable, type Writable } from 'svelte/store';
export { appState, createUiState, initialUiState, type UiState } from './uiState';
export {
  createUserPreferences,
  defaultPreferences,
  preferences,
  setPreferenceBackend,
  PREFERENCES_KEY,
  type PreferenceBackend,
  type ThemeClass,
  type UserPreferences,
  type UserPreferencesValue,
} from './preferences';
export {
  busyState,
  createBusyState,
  SPINNER_DELAY_MS,
  type BusyState,
  type BusyStateValue,
} from './busyState';
export {
  createToastQueue,
  DANGER_TOAST,
  OK_TOAST,
  toastStore,
  WARNING_TOAST,
  type ToastMessage,
  type ToastQueue,
  type ToastSink,
} from './toastQueue';
export {
  createRemainingSeconds,
  createTimerStore,
  remainingSeconds,
  remainingSecondsOf,
  showNextToken,
  showWarning,
  timer,
  timerTick,
  type TimerStore,
  type TimerTick,
} from './timer';
export {
  createUserStore,
  initialUserValue,
  setUserRecordStorage,
  user,
  type UserRecord,
  type UserRecordStorage,
  type UserStore,
  type UserStoreValue,
} from './userStore';

import type { Readable as ReadableStore, Writable as WritableStore } from 'svelte/store';
/** The observable store every Part relies on is svelte/store's. */
export type ObservableStore<T> = WritableStore<T>;
export type DerivedStore<T> = ReadableStore<T>;
