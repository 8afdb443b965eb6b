// The synchronisation addresses are build settings, so that tests can build against a local server. Read by the
// page (appConfig) and by the build, whose content-security policy must admit exactly these servers.

export interface SyncBuildSettings {
  VITE_SYNC_SERVER_PROD?: string;
  VITE_SYNC_SERVER_LOCAL?: string;
  VITE_SSE_SERVER_PROD?: string;
  VITE_SSE_SERVER_LOCAL?: string;
}

export interface SyncAddresses {
  server: { prod: string; local: string };
  sseServer: { prod: string; local: string };
}

export const PROD_ROOT = 'https://sync.zemo.example';
export const LOCAL_ROOT = 'http://127.0.0.1:8787';

/** `testRoot` (a text) replaces every root: test builds point the page at a server whose port is chosen late. */
export function syncAddressesFrom(settings: SyncBuildSettings, testRoot?: unknown): SyncAddresses {
  const rootOr = (configured: string | undefined, root: string, suffix: string) =>
    typeof testRoot === 'string' ? `${testRoot}${suffix}` : (configured ?? `${root}${suffix}`);
  return {
    server: {
      prod: rootOr(settings.VITE_SYNC_SERVER_PROD, PROD_ROOT, '/?route='),
      local: rootOr(settings.VITE_SYNC_SERVER_LOCAL, LOCAL_ROOT, '/?route='),
    },
    sseServer: {
      prod: rootOr(settings.VITE_SSE_SERVER_PROD, PROD_ROOT, '/.well-known/mercure'),
      local: rootOr(settings.VITE_SSE_SERVER_LOCAL, LOCAL_ROOT, '/.well-known/mercure'),
    },
  };
}
