/// <reference types="svelte" />
/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_SYNC_SERVER_PROD?: string;
  readonly VITE_SYNC_SERVER_LOCAL?: string;
  readonly VITE_SSE_SERVER_PROD?: string;
  readonly VITE_SSE_SERVER_LOCAL?: string;
}
