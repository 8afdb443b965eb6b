import type { Plugin } from 'vite';
import { syncAddressesFrom, type SyncBuildSettings } from '../src/config/syncAddresses';

/** The build file the desktop host serves as the Content-Security-Policy header of every page. */
export const POLICY_FILE = 'content-security-policy.txt';

// The desktop host's page bridge posts its commands to this origin (a second scheme of the host).
const HOST_COMMAND_ORIGIN = 'zemo-ipc://localhost';
// Test builds point the page at a sync server on a port chosen when the test starts.
const TEST_SYNC_ORIGINS = ['http://127.0.0.1:*'];

export interface PolicySettings extends SyncBuildSettings {
  VITE_SYNC_TEST_HOOKS?: string;
}

/** The origins the page may fetch from besides its own: the host bridge and the configured sync servers. */
export function connectOrigins(settings: PolicySettings): string[] {
  const addresses = syncAddressesFrom(settings);
  const origins = [
    addresses.server.prod,
    addresses.server.local,
    addresses.sseServer.prod,
    addresses.sseServer.local,
  ]
    .map((address) => new URL(address).origin)
    .filter((origin) => origin !== 'null');
  if (settings.VITE_SYNC_TEST_HOOKS === '1') {
    origins.push(...TEST_SYNC_ORIGINS);
  }
  return [...new Set([HOST_COMMAND_ORIGIN, ...origins])];
}

/**
 * One policy for the web build and the desktop host: scripts, styles and everything else only from the page's own
 * origin (no inline script or style element, no eval), connections only to the host bridge and the sync servers.
 * Style attributes stay refused too: the page sets styles through the style object, which a policy does not govern.
 */
export function contentSecurityPolicy(settings: PolicySettings): string {
  return [
    "default-src 'self'",
    "script-src 'self'",
    "style-src 'self'",
    // Brand images are shown through object URLs of the files the page read (one per brand, however many cards).
    "img-src 'self' blob:",
    `connect-src 'self' ${connectOrigins(settings).join(' ')}`,
    "object-src 'none'",
    "base-uri 'none'",
  ].join('; ');
}

const INLINE_SCRIPT = /<script\b(?![^>]*\bsrc=)[^>]*>/i;
const STYLE_ELEMENT = /<style\b[^>]*>/i;
const INLINE_HANDLER = /<[^>]+\son[a-z]+\s*=/i;

/** What in a built page the policy would refuse, so the build fails instead of the page. */
export function inlineContentIn(html: string): string[] {
  const found: string[] = [];
  if (INLINE_SCRIPT.test(html)) {
    found.push('an inline <script>');
  }
  if (STYLE_ELEMENT.test(html)) {
    found.push('a <style> element');
  }
  if (INLINE_HANDLER.test(html)) {
    found.push('an inline event handler');
  }
  return found;
}

/** Writes the policy into every page as a meta element and emits it as POLICY_FILE for the host. */
export function contentSecurityPolicyPlugin(): Plugin {
  let policy = '';
  let building = false;
  return {
    name: 'zemo-content-security-policy',
    configResolved(config) {
      building = config.command === 'build';
      // The VITE_ settings of the environment and of .env files, as the page's code sees them.
      policy = contentSecurityPolicy(config.env);
    },
    transformIndexHtml: {
      order: 'post',
      handler(html, context) {
        // The dev server injects its own inline client script; only built pages carry the policy.
        if (!building) {
          return html;
        }
        const refused = inlineContentIn(html);
        if (refused.length > 0) {
          throw new Error(
            `${context.filename}: ${refused.join(', ')} would be refused by the page's content-security policy; ` +
              'move it into a file of its own',
          );
        }
        return [
          {
            tag: 'meta',
            attrs: { 'http-equiv': 'Content-Security-Policy', content: policy },
            injectTo: 'head-prepend',
          },
        ];
      },
    },
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: POLICY_FILE, source: `${policy}\n` });
    },
  };
}
