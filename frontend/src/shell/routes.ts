import type { UiStateFields } from './appBarTable';
import { matchesRoute } from './router';

export interface RouteEntry {
  pattern: string;
  component: string;
}

// Test builds only: where the browser and host tests reach the backup actions until a screen links them.
const TEST_ROUTES: RouteEntry[] = import.meta.env.VITE_ZEMO_TEST_ROUTES
  ? [{ pattern: '/testing/backup', component: 'BackupTestRoute' }]
  : [];

/** The routes of each content state; there is no fallback, an unmatched path leaves the main area empty. */
export const ROUTES: Partial<Record<UiStateFields['contentState'], RouteEntry[]>> = {
  onboarding: [
    { pattern: '/passwordprompt', component: 'PasswordPromptView' },
    { pattern: '/onboarding/biometrics', component: 'BiometricsOnboardingView' },
  ],
  ready: [
    { pattern: '/', component: 'TokenListView' },
    { pattern: '/add/*', component: 'AddTokenFlow' },
    { pattern: '/edit', component: 'EditTokenView' },
    { pattern: '/passwordchange', component: 'ChangePasswordView' },
    { pattern: '/syncsettings', component: 'SyncSettingsView' },
    { pattern: '/syncsettings/scankey', component: 'SyncKeyScanView' },
    { pattern: '/settings/*', component: 'SettingsView' },
    { pattern: '/importgoogle/*', component: 'ImportGoogleFlow' },
    { pattern: '/exportgoogle/*', component: 'ExportGoogleFlow' },
    ...TEST_ROUTES,
  ],
};

export function routeFor(contentState: UiStateFields['contentState'], path: string): RouteEntry | undefined {
  // A query ("/syncsettings?scan=success") is the view's to read; the route is the path before it.
  const bare = path.split('?')[0];
  return ROUTES[contentState]?.find((route) => matchesRoute(route.pattern, bare));
}

/** Type to search: a plain letter or digit typed on the list while the search field lacks focus. */
export function isTypeToSearchKey(
  event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'altKey' | 'metaKey' | 'shiftKey'>,
): boolean {
  return (
    !event.ctrlKey && !event.altKey && !event.metaKey && !event.shiftKey && /^[A-Za-z0-9]$/.test(event.key)
  );
}

/** The classes of the root element, in their order. */
export function layoutClasses(options: {
  userTheme: string;
  accentColor: string;
  isLoggedIn: boolean;
  contentState: string;
  transparentInterface: boolean;
}): string {
  const oneRow = !options.isLoggedIn || options.contentState === 'onboarding';
  return [
    options.userTheme,
    options.accentColor,
    'qv-grid',
    oneRow ? 'qv-grid-rows-1' : 'qv-grid-rows-[auto_1fr_auto]',
    'qv-grid-cols-1 qv-h-full qv-overflow-hidden',
    options.transparentInterface ? 'qv-bg-transparent' : 'qv-bg-gray-200 qv-text-gray-900',
    'qv-z-5',
  ].join(' ');
}
