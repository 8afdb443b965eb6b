// Two devices on platform "web" (two browser contexts: two separate storages) against the local sync server.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { startSyncServer } from '../sync-server/server.mjs';
import { startStaticServer } from './harness.mjs';
import { createVault } from './list-support.mjs';
import { recordPolicyViolations } from './policy-violations.mjs';

const frontend = join(import.meta.dirname, '..', '..');

/**
 * The build these tests run: ZEMO_SYNC_DIST when given, else the main build when it has the test hooks, else a
 * private test build made once for the run.
 */
export function syncTestBuild() {
  if (process.env.ZEMO_SYNC_DIST) {
    return { dir: process.env.ZEMO_SYNC_DIST, remove: () => undefined };
  }
  const dir = mkdtempSync(join(tmpdir(), 'zemo-sync-dist-'));
  execFileSync('npx', ['vite', 'build', '--logLevel', 'warn', '--outDir', dir, '--emptyOutDir'], {
    cwd: frontend,
    env: { ...process.env, VITE_SYNC_TEST_HOOKS: '1' },
    stdio: 'inherit',
  });
  if (!existsSync(join(dir, 'index.html'))) {
    throw new Error('the sync test build failed');
  }
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

export async function launchChromium() {
  return chromium.launch({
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
  });
}

/** One device: its own context (storage), the page pointed at the sync server, a vault set up. */
export async function openDevice(browser, appUrl, syncRoot, { clock = false } = {}) {
  const context = await browser.newContext({ viewport: { width: 1024, height: 800 } });
  const page = await context.newPage();
  const errors = [];
  const consoleLines = [];
  page.on('pageerror', (error) => errors.push(error));
  // A sync request the content-security policy refuses is an error of the page like any other.
  recordPolicyViolations(context, errors);
  page.on('console', (message) => consoleLines.push(message.text()));
  await page.addInitScript((root) => {
    window.__zemoSyncRoot = root;
  }, syncRoot);
  if (clock) {
    await page.clock.install();
  }
  await page.goto(appUrl + '/');
  await createVault(page);
  return { context, page, errors, consoleLines };
}

/** Opens the sync settings through the bottom bar and the configuration panel. */
export async function openSyncSettings(page) {
  await page.locator('#bottomBar\\.sync').click();
  await page.getByTestId('sync-status').waitFor();
  const opener = page.getByRole('button', { name: /Open Synchronization configuration/ });
  if (await opener.count()) {
    await opener.click();
  }
}

/** Types the key as a user does and chooses Yes; resolves once the status says it syncs. */
export async function switchSyncOn(page, accessKey) {
  await openSyncSettings(page);
  const field = page.locator('#key\\.key');
  await field.click();
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Delete');
  await page.keyboard.type(accessKey);
  await page.keyboard.press('Tab');
  await page.getByRole('radio', { name: 'Yes' }).check();
  await page.getByText('Syncing normally').waitFor({ timeout: 15000 });
}

export async function switchSyncOff(page) {
  await openSyncSettings(page);
  await page.getByRole('radio', { name: 'No' }).check();
  await page.getByText('Syncing is disabled').waitFor({ timeout: 15000 });
}

export async function goHome(page) {
  await page.locator('#bottomBar\\.list').click();
  await page.locator('[data-testid="empty-list"], [data-testid="token-grid"]').first().waitFor();
}

/** The names on the list, sorted. */
export async function listedNames(page) {
  const names = await page.getByTestId('token-name').allInnerTexts();
  return names.map((name) => name.trim()).sort();
}

/** The device's stored synchronisation configuration (its clear fields; the secret part stays encrypted). */
export async function storedSyncConfig(page) {
  const text = await page.evaluate(() => localStorage.getItem('_zemo_storage_sync_config'));
  return text ? JSON.parse(text) : {};
}

/**
 * The sync test server accepting the key, the test build served, and two devices on one browser whose clocks the
 * tests can move on; `close` ends them all.
 */
export async function startTwoDevices(accessKey) {
  const build = syncTestBuild();
  const server = await startSyncServer({ keys: [accessKey] });
  const web = await startStaticServer(build.dir);
  const browser = await launchChromium();
  const a = await openDevice(browser, web.url, server.root, { clock: true });
  const b = await openDevice(browser, web.url, server.root, { clock: true });
  const close = async () => {
    await browser.close();
    await web.close();
    await server.close();
    build.remove();
  };
  return { server, a, b, close };
}

/** Waits for a condition (it may read the pages); a failure shows `what` (a text or a function) and the last requests. */
export async function waitForServer(server, condition, what, timeout = 30000) {
  const until = Date.now() + timeout;
  while (!(await condition())) {
    const told = typeof what === 'function' ? what() : what;
    if (Date.now() >= until) {
      throw new Error(`${told}: ${JSON.stringify(server.requests.slice(-12))}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}
