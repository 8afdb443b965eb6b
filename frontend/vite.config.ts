/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { contentSecurityPolicyPlugin } from './build/content-security-policy';
import { generatedAssets } from './build/generated-assets';

// The page is served from the host's asset scheme and from any static server: keep every path relative to the root.
export default defineConfig({
  root: import.meta.dirname,
  base: '/',
  publicDir: 'public',
  plugins: [svelte(), generatedAssets(), contentSecurityPolicyPlugin()],
  define: { 'import.meta.env.VITE_ZEMO_TEST_ROUTES': JSON.stringify(process.env.ZEMO_WITH_KIT === '1') },
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    target: 'es2022',
    assetsInlineLimit: 0,
    rollupOptions: {
      // kit.html shows every interface component to the browser tests; product builds leave it out.
      input:
        process.env.ZEMO_WITH_KIT === '1' ? { main: 'index.html', kit: 'kit.html' } : { main: 'index.html' },
    },
  },
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.ts', 'tests/*.test.ts'],
    setupFiles: ['src/test-setup.ts'],
    // Key derivations and encrypted round trips take seconds on a busy two-core machine; the default 5 s is too tight.
    testTimeout: 30_000,
    benchmark: { include: ['src/**/*.bench.ts'] },
  },
});
