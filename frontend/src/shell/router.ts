import { writable, type Readable } from 'svelte/store';

/**
 * The page's one router. The path lives in memory: every start begins at the password prompt, so
 * there is nothing to restore from the address bar, and the host serves only "index.html".
 */
export interface Router {
  path: Readable<string>;
  navigate(path: string): void;
}

export function createRouter(initial = '/'): Router {
  const path = writable(initial);
  return {
    path: { subscribe: path.subscribe },
    navigate(next: string) {
      path.set(next.startsWith('/') ? next : `/${next}`);
    },
  };
}

/** A pattern ending in "/*" matches its own path and everything below it; any other matches exactly. */
export function matchesRoute(pattern: string, path: string): boolean {
  if (pattern.endsWith('/*')) {
    const base = pattern.slice(0, -2);
    return path === base || path.startsWith(`${base}/`);
  }
  return pattern === path;
}

export const router = createRouter();
export const navigate = (path: string): void => router.navigate(path);
export const currentPath = router.path;

// Test builds only: the tests drive the in-memory router from outside the page's modules.
if (import.meta.env.VITE_ZEMO_TEST_ROUTES) {
  (globalThis as { zemoTestNavigate?: (path: string) => void }).zemoTestNavigate = navigate;
}
