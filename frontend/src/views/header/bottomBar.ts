import type { Platform } from '../../config/appConfig';
import { SYNC_ERROR } from '../../sync/syncState';

export type BottomButtonId = 'list' | 'search' | 'add' | 'sync' | 'more';

export interface BottomButton {
  id: BottomButtonId;
  text: string;
  /** Where the button goes; the search button focuses the search field instead. */
  target?: string;
  isActive: (path: string) => boolean;
}

export const BOTTOM_BUTTONS: BottomButton[] = [
  { id: 'list', text: 'pages.homeList', target: '/', isActive: (path) => path === '/' },
  { id: 'search', text: 'search.search', isActive: () => false },
  { id: 'add', text: 'pages.add', target: '/add/method', isActive: (path) => path.startsWith('/add') },
  { id: 'sync', text: 'sync.sync', target: '/syncsettings', isActive: (path) => path === '/syncsettings' },
  { id: 'more', text: 'pages.more', target: '/settings', isActive: (path) => path === '/settings' },
];

/** The size of the buttons' labels. */
export const BOTTOM_BAR_TEXT_SIZE = 'qv-text-xs';

const SEARCH_PLATFORMS: readonly Platform[] = ['ios', 'android', 'web'];

export function isButtonShown(id: BottomButtonId, platform: Platform, path: string): boolean {
  return id !== 'search' || (SEARCH_PLATFORMS.includes(platform) && path === '/');
}

const FOCUSABLE = 'qv-c-focusable qv-cursor-pointer';

/** The enabled classes of a button: its state classes, then the focus and pointer classes. */
export function enabledClassesFor(button: BottomButton, path: string, syncState: number): string {
  if (button.id === 'search') {
    return FOCUSABLE;
  }
  let state = 'hover:qv-bg-gray-900 hover:qv-text-gray-200 focus:qv-bg-gray-900 focus:qv-text-gray-200';
  if (button.id === 'sync' && syncState === SYNC_ERROR && !path.startsWith('/syncsettings')) {
    state = 'qv-bg-always-red qv-text-always-light';
  } else if (button.isActive(path)) {
    state = 'qv-bg-accent qv-text-always-dark';
  }
  return `${state} ${FOCUSABLE}`;
}
