// Shared set-up of the browser tests: a static server over dist/ on 127.0.0.1 and Debian's Chromium.
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { chromium } from 'playwright-core';
import { assertNoPolicyViolations, recordPolicyViolations } from './policy-violations.mjs';

// ZEMO_DIST lets a developer test a build of their own while others build into dist/.
const distDir = process.env.ZEMO_DIST ?? join(import.meta.dirname, '..', '..', '..', 'dist');

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
  '.webmanifest': 'application/manifest+json',
};

/** Serves dist/ like the host does: unknown extension-less paths get index.html, missing assets 404. */
export async function startStaticServer(root = distDir) {
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url ?? '/', 'http://x').pathname));
    let file = join(root, path);
    if (!file.startsWith(root)) {
      response.writeHead(403).end();
      return;
    }
    const isFile = (candidate) => {
      try {
        return statSync(candidate).isFile();
      } catch {
        return false;
      }
    };
    if (!isFile(file)) {
      if (extname(path) !== '') {
        response.writeHead(404).end('not found');
        return;
      }
      file = join(root, 'index.html');
    }
    response.writeHead(200, { 'content-type': CONTENT_TYPES[extname(file)] ?? 'application/octet-stream' });
    response.end(readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}`, close: () => new Promise((resolve) => server.close(resolve)) };
}

/**
 * Launches headless Chromium with a fresh profile (its folder is `profile`); `close` removes the profile.
 * `scrollBars`: draw the scroll bars, which headless Chromium hides unless told.
 */
export async function launchBrowser({ scrollBars = false } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'zemo-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
    viewport: { width: 1024, height: 800 },
    ignoreDefaultArgs: scrollBars ? ['--hide-scrollbars'] : [],
  });
  const policyViolations = recordPolicyViolations(context);
  return {
    context,
    profile,
    // A test that provokes a refusal on purpose takes its entries out.
    policyViolations,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
      assertNoPolicyViolations(policyViolations);
    },
  };
}

/** Starts server and browser together; returns a page factory and one `close`. */
export async function openApp(options = {}) {
  const server = await startStaticServer();
  const browser = await launchBrowser(options);
  const errors = [];
  const newPage = async (path = '/') => {
    const page = await browser.context.newPage();
    page.on('pageerror', (error) => errors.push(error));
    await page.goto(server.url + path);
    return page;
  };
  return {
    url: server.url,
    context: browser.context,
    errors,
    policyViolations: browser.policyViolations,
    newPage,
    close: async () => {
      try {
        await browser.close();
      } finally {
        await server.close();
      }
    },
  };
}
