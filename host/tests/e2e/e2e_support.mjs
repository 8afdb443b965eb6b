// Starts the end-to-end host under Xvfb with the driver injected, and reads what the page reports.
import { execFileSync, spawn } from 'node:child_process';
import { createHmac } from 'node:crypto';
import { mkdirSync, mkdtempSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const PASSWORD = 'correct horse battery';
export const IDENTIFIER = 'com.zemohq.quorix.linux';
export const STORAGE_FOLDER = '_zemo_storage_';
const DRIVER = join(dirname(fileURLToPath(import.meta.url)), 'driver.js');
export const NO_UPDATE_FEED = {
  endpoints: ['https://127.0.0.1:9/releases/latest.json'],
  pubkey:
    'dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQjk1N0I4RURFQjY0Qzk4MApSV1NBeVdUcjdiaFh1ZXBFbWQvTVU5cFNuODMva0poRURUcFNWc1Iza2M3ZHF3akM1a2JKL0hXVgo=',
};

/**
 * Containers often lack what WebKit's sandbox and GPU paths need: sets those switches in this process's environment,
 * only where the caller left them unset, and says so under `label`.
 */
export function disableMissingWebKitPaths(label) {
  for (const variable of [
    'WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS',
    'WEBKIT_DISABLE_COMPOSITING_MODE',
    'WEBKIT_DISABLE_DMABUF_RENDERER',
  ]) {
    if (process.env[variable] === undefined) {
      process.env[variable] = '1';
      console.log(`${label}: set ${variable}=1`);
    }
  }
}

/** A temporary home: the default data folder (XDG_DATA_HOME/<identifier>) lies inside it. */
export function makeWorkspace() {
  const root = mkdtempSync(join(tmpdir(), 'zemo-e2e-'));
  const home = join(root, 'home');
  mkdirSync(home);
  return {
    root,
    home,
    defaultDataDir: join(home, '.local', 'share', IDENTIFIER),
    remove: () => rmSync(root, { recursive: true, force: true }),
  };
}

// xvfb-run -a takes the first free display from its start number; tests started together by CTest -j would race
// for the same one, so each process starts its search elsewhere.
const displayHint = () => 100 + ((process.pid * 7 + Date.now()) % 800);

/**
 * Runs the host once: resolves with the exit status, the driver's final report, and everything it printed.
 * The driver (driver.js unless another script is named) quits the host after its report; a host that hangs is
 * killed after `timeoutMs`. `onReport(report, kill)` sees each driver report as it arrives (progress reports included); `kill` ends the
 * host and its display at once, as a power cut or `kill -9` would. `display`: the number of a display the test
 * started (`startDisplay`), for a test that acts on the window from outside; else the host gets one of its own.
 */
export function runHost(
  host,
  workspace,
  { hostArgs = [], driverArgs, timeoutMs = 60000, extraEnv = {}, driver = DRIVER, onReport, cwd, display },
) {
  disableMissingWebKitPaths('e2e');
  const env = {
    ...process.env,
    HOME: workspace.home,
    XDG_DATA_HOME: join(workspace.home, '.local', 'share'),
    XDG_CONFIG_HOME: join(workspace.home, '.config'),
    XDG_CACHE_HOME: join(workspace.home, '.cache'),
    NO_AT_BRIDGE: '1',
    GDK_BACKEND: 'x11',
    ZEMO_E2E_DRIVER: driver,
    ZEMO_E2E_ARGS: JSON.stringify(driverArgs),
    // The page checks for updates at start: a closed local port, so no test reaches the release server.
    ZEMO_E2E_UPDATER: JSON.stringify(NO_UPDATE_FEED),
    ...(display ? { DISPLAY: `:${display}` } : {}),
    ...extraEnv,
  };
  const [command, args] = display
    ? [host, hostArgs]
    : ['xvfb-run', ['-a', '-n', String(displayHint()), '-s', '-screen 0 1280x1024x24', host, ...hostArgs]];
  return new Promise((resolve) => {
    const child = spawn(command, args, {
      env,
      cwd,
      detached: true,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    let unread = '';
    const kill = () => process.kill(-child.pid, 'SIGKILL');
    child.stdout.on('data', (chunk) => {
      stdout += chunk;
      unread += chunk;
      for (let end = unread.indexOf('\n'); end >= 0; end = unread.indexOf('\n')) {
        const line = unread.slice(0, end);
        unread = unread.slice(end + 1);
        if (onReport && line.startsWith('ZEMO-E2E ')) {
          onReport(JSON.parse(line.slice('ZEMO-E2E '.length)), kill);
        }
      }
    });
    child.stderr.on('data', (chunk) => (stderr += chunk));
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      kill();
    }, timeoutMs);
    child.on('exit', (status) => {
      clearTimeout(timer);
      const reports = stdout
        .split('\n')
        .filter((line) => line.startsWith('ZEMO-E2E '))
        .map((line) => JSON.parse(line.slice('ZEMO-E2E '.length)));
      const report = reports.find((entry) => entry.done) ?? null;
      resolve({ status, timedOut, report, stdout, stderr });
    });
  });
}

/**
 * Runs the host once on a display of its own and waits for every instance: a restart starts a new process
 * that inherits the output, so the run ends when the last instance has closed it. `xvfb-run` cannot serve
 * here, as it ends the display with the first process. Resolves like `runHost`, with every report.
 */
export async function runHostWithRestart(
  host,
  workspace,
  { hostArgs = [], driverArgs, timeoutMs = 90000, extraEnv = {} },
) {
  const display = await startDisplay();
  const number = display.number;
  disableMissingWebKitPaths('e2e');
  const env = {
    ...process.env,
    DISPLAY: `:${number}`,
    HOME: workspace.home,
    XDG_DATA_HOME: join(workspace.home, '.local', 'share'),
    XDG_CONFIG_HOME: join(workspace.home, '.config'),
    XDG_CACHE_HOME: join(workspace.home, '.cache'),
    NO_AT_BRIDGE: '1',
    GDK_BACKEND: 'x11',
    ZEMO_E2E_DRIVER: DRIVER,
    ZEMO_E2E_ARGS: JSON.stringify(driverArgs),
    ZEMO_E2E_UPDATER: JSON.stringify(NO_UPDATE_FEED),
    ...extraEnv,
  };
  try {
    return await new Promise((resolve) => {
      // Its own process group, which the restarted instance joins: a hang is ended for both at once.
      const child = spawn(host, hostArgs, {
        env,
        detached: true,
        stdio: ['ignore', 'pipe', 'pipe'],
      });
      let stdout = '';
      let stderr = '';
      let status = null;
      child.stdout.on('data', (chunk) => (stdout += chunk));
      child.stderr.on('data', (chunk) => (stderr += chunk));
      child.on('exit', (code) => (status = code));
      let timedOut = false;
      const timer = setTimeout(() => {
        timedOut = true;
        process.kill(-child.pid, 'SIGKILL');
      }, timeoutMs);
      child.on('close', () => {
        clearTimeout(timer);
        const reports = stdout
          .split('\n')
          .filter((line) => line.startsWith('ZEMO-E2E '))
          .map((line) => JSON.parse(line.slice('ZEMO-E2E '.length)));
        const report = reports.find((entry) => entry.done) ?? null;
        resolve({ status, timedOut, report, reports, stdout, stderr });
      });
    });
  } finally {
    display.stop();
  }
}

/**
 * An X display of its own (Xvfb, 1280 × 1024): { number, stop }. -noreset: between one client's exit and the
 * next one's start the display has no client, and a reset then would refuse the newcomer.
 */
export async function startDisplay() {
  const args = ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp', '-noreset'];
  const display = spawn('Xvfb', args, {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const number = await new Promise((resolve, reject) => {
    let text = '';
    display.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) {
        resolve(text.trim());
      }
    });
    display.on('exit', () => reject(new Error('Xvfb ended before it named its display')));
  });
  return { number, stop: () => display.kill('SIGTERM') };
}

/** A session bus of its own, as a desktop session has: { address, stop }. */
export async function startSessionBus() {
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const address = await new Promise((resolve, reject) => {
    let text = '';
    daemon.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) {
        resolve(text.trim());
      }
    });
    daemon.on('exit', () => reject(new Error('dbus-daemon ended before it named its address')));
  });
  return { address, stop: () => daemon.kill('SIGTERM') };
}

/** No session bus at all: GLib's connection fails, as on a machine without one. */
export const NO_SESSION_BUS = { DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/zemo-e2e-bus' };

/** Runs xdotool (or another X client) on the display numbered `display`; its output, trimmed. */
export function onDisplay(display, command, ...args) {
  return execFileSync(command, args, { env: { ...process.env, DISPLAY: `:${display}` }, encoding: 'utf8' }).trim();
}

/** The driver's result, or an error that shows what the page and the host said. */
export function resultOf(run) {
  if (run.report?.ok && !run.timedOut) {
    return run.report.result;
  }
  const detail = run.report
    ? `${run.report.error}\npage text: ${run.report.html}\nconsole: ${JSON.stringify(run.report.console)}`
    : `no report (timed out: ${run.timedOut}, status ${run.status})`;
  throw new Error(
    `${detail}\n--- stdout\n${run.stdout.slice(-4000)}\n--- stderr\n${run.stderr.slice(-4000)}`,
  );
}

/** Names and permission bits below a folder: { 'name': 0o600, 'sub/': 0o700, ... }. */
export function modesUnder(folder) {
  const modes = {};
  for (const name of readdirSync(folder).sort()) {
    const info = statSync(join(folder, name));
    modes[info.isDirectory() ? `${name}/` : name] = info.mode & 0o777;
  }
  return modes;
}

export const octal = (modes) =>
  Object.fromEntries(Object.entries(modes).map(([name, mode]) => [name, mode.toString(8)]));

/** RFC 6238 code (HMAC-SHA1, 30 s, 6 digits) of a base32 key, computed without the application's code. */
export function referenceCode(base32, atMs) {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
  const bits = [...base32.toUpperCase()]
    .map((char) => alphabet.indexOf(char).toString(2).padStart(5, '0'))
    .join('');
  const key = Buffer.from(bits.match(/.{8}/g).map((byte) => parseInt(byte, 2)));
  const counter = Buffer.alloc(8);
  counter.writeBigUInt64BE(BigInt(Math.floor(atMs / 30000)));
  const mac = createHmac('sha1', key).update(counter).digest();
  const offset = mac[mac.length - 1] & 0x0f;
  return String((mac.readUInt32BE(offset) & 0x7fffffff) % 1_000_000).padStart(6, '0');
}
