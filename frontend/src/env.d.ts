/// <reference types="svelte" />
/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_SYNC_SERVER_PROD?: string;
  readonly VITE_SYNC_SERVER_LOCAL?: string;
  readonly VITE_SSE_SERVER_PROD?: string;
  readonly VITE_SSE_SERVER_LOCAL?: string;
  /** "1" in test builds: the sync root may come from the page (see config/appConfig.ts). */
  readonly VITE_SYNC_TEST_HOOKS?: string;
  /** Set in test builds (ZEMO_WITH_KIT=1): the routes the browser and host tests reach the actions by. */
  readonly VITE_ZEMO_TEST_ROUTES?: boolean;
}
