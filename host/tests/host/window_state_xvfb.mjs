// The window keeps its size and place between runs: the test host under its own Xvfb, moved and resized
// from outside with xdotool, bare and under a window manager (openbox).
// `node window_state_xvfb.mjs <test host>`.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, statSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, afterEach, test } from 'node:test';
import { IDENTIFIER, disableMissingWebKitPaths } from '../e2e/e2e_support.mjs';

const host = process.argv[2];
const root = mkdtempSync(join(tmpdir(), 'zemo-window-state-'));
const servers = [];
const runs = []; // every host started, for the report of a test that times out
const displays = []; // the X servers of the running test, for the report of a test that times out
// Each test has its own X server (and window manager); none outlives its test.
afterEach(() => {
  for (const server of servers.splice(0)) server.kill('SIGKILL');
  displays.splice(0);
});
after(() => rmSync(root, { recursive: true, force: true }));

disableMissingWebKitPaths('window-state test');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Generous: a loaded two-core machine may take many seconds to start WebKit.
async function until(what, probe, timeoutMs = 45000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) {
      const hosts = runs.map(
        (run, index) =>
          `--- host ${index + 1} (status ${run.status}, reports ${JSON.stringify(run.reports)})\n` +
          run.output.slice(-2000),
      );
      const screens = displays.map((display) => {
        try {
          return execFileSync('xwininfo', ['-root', '-tree'], {
            env: { ...process.env, DISPLAY: display },
            encoding: 'utf8',
          });
        } catch (failure) {
          return `${display}: ${failure.message}`;
        }
      });
      throw new Error(`timed out waiting for ${what}\n${hosts.join('\n')}\n${screens.join('\n')}`);
    }
    await sleep(50);
  }
}

/**
 * An X server of its own (Xvfb picks a free display and names it on a pipe), stopped after the tests.
 * It never resets: a restart leaves the display without clients for a moment, and a reset then would
 * refuse the new instance.
 */
async function startXvfb(size) {
  const args = ['-displayfd', '3', '-screen', '0', `${size}x24`, '-nolisten', 'tcp', '-noreset'];
  const server = spawn('Xvfb', args, {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  servers.push(server);
  let named = '';
  server.stdio[3].on('data', (chunk) => (named += chunk));
  const display = await until('Xvfb', () => (named.includes('\n') ? `:${named.trim()}` : null));
  displays.push(display);
  return display;
}

/** A workspace: its own configuration folder, where the geometry file lives. */
function makeHome(name) {
  const home = join(root, name);
  mkdirSync(home);
  return {
    home,
    stateFile: join(home, '.config', IDENTIFIER, '.window-state.json'),
    trigger: join(home, 'trigger'),
  };
}

/** Starts the test host in its geometry mode; resolves its reports (the page's size) as they come. */
function startHost(display, workspace, extraEnv = {}) {
  const child = spawn(host, [], {
    env: {
      ...process.env,
      DISPLAY: display,
      GDK_BACKEND: 'x11',
      NO_AT_BRIDGE: '1',
      HOME: workspace.home,
      XDG_CONFIG_HOME: join(workspace.home, '.config'),
      XDG_DATA_HOME: join(workspace.home, '.local', 'share'),
      XDG_CACHE_HOME: join(workspace.home, '.cache'),
      ZEMO_TEST_MODE: 'geometry',
      ZEMO_TEST_TRIGGER: workspace.trigger,
      ...extraEnv,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const run = { child, reports: [], output: '', status: null, ended: false };
  runs.push(run);
  let pending = '';
  child.stdout.on('data', (chunk) => {
    pending += chunk;
    const lines = pending.split('\n');
    pending = lines.pop();
    for (const line of lines) {
      if (line.startsWith('ZEMO-TEST-RESULT ')) run.reports.push(JSON.parse(line.slice(17)));
    }
  });
  child.stderr.on('data', (chunk) => (run.output += chunk));
  child.on('exit', (status) => (run.status = status));
  // A restarted instance inherits the pipe: it ends when the last instance has gone.
  child.stdout.on('end', () => (run.ended = true));
  return run;
}

// Put in place whole: the host takes the file away once read, so one it found created but not yet written
// would take the request with it.
function tell(workspace, next) {
  writeFileSync(`${workspace.trigger}.part`, next);
  renameSync(`${workspace.trigger}.part`, workspace.trigger);
}

async function quit(workspace, run) {
  tell(workspace, 'quit');
  await until('the host to exit', () => run.status !== null && run.ended);
  assert.equal(run.status, 0, run.output);
}

function xdotool(display, ...args) {
  return execFileSync('xdotool', args, {
    env: { ...process.env, DISPLAY: display },
    encoding: 'utf8',
  }).trim();
}

/** The visible window titled "ZEMO", once it is there. */
function mainWindow(display) {
  return until('the window', () => {
    try {
      return xdotool(display, 'search', '--onlyvisible', '--name', '^ZEMO$').split('\n')[0] || null;
    } catch {
      return null; // none yet
    }
  });
}

function geometryOf(display, id) {
  const values = Object.fromEntries(
    xdotool(display, 'getwindowgeometry', '--shell', id)
      .split('\n')
      .map((line) => line.split('=')),
  );
  return {
    x: +values.X,
    y: +values.Y,
    width: +values.WIDTH,
    height: +values.HEIGHT,
  };
}

/** Where the window manager's frame (or the bare window) is: the window's place less its place in the frame. */
function frameOf(display, id) {
  const info = execFileSync('xwininfo', ['-id', id], {
    env: { ...process.env, DISPLAY: display },
    encoding: 'utf8',
  });
  const number = (label) => Number(info.match(new RegExp(`${label}:\\s+(-?\\d+)`))[1]);
  return {
    x: number('Absolute upper-left X') - number('Relative upper-left X'),
    y: number('Absolute upper-left Y') - number('Relative upper-left Y'),
  };
}

const savedMain = (workspace) => JSON.parse(readFileSync(workspace.stateFile, 'utf8')).main;
const lastReport = (run) => run.reports.at(-1);

test('a moved and resized window comes back at that size and place, after a quit and a restart', async () => {
  const display = await startXvfb('1280x1024');
  const workspace = makeHome('move-resize');

  const first = startHost(display, workspace);
  await until('the first page', () => first.reports.length > 0);
  assert.deepEqual(lastReport(first), {
    innerWidth: 1024,
    innerHeight: 800,
    ratio: 1,
  });
  const id = await mainWindow(display);
  xdotool(display, 'windowsize', id, '900', '700');
  xdotool(display, 'windowmove', id, '150', '100');
  await until('the new geometry', () => {
    const now = geometryOf(display, id);
    return now.x === 150 && now.y === 100 && now.width === 900 && now.height === 700;
  });
  await until('the page to follow', () => lastReport(first).innerWidth === 900);
  const page = lastReport(first);
  await quit(workspace, first);

  // The file holds the page's area (the window less its menu bar) and the window's place.
  const saved = savedMain(workspace);
  assert.deepEqual(
    { width: saved.width, height: saved.height, x: saved.x, y: saved.y },
    { width: 900, height: page.innerHeight, x: 150, y: 100 },
  );
  assert.ok(page.innerHeight < 700 && page.innerHeight > 600, `page height ${page.innerHeight}`);
  assert.equal(statSync(workspace.stateFile).mode & 0o777, 0o600);
  assert.equal(statSync(join(workspace.home, '.config', IDENTIFIER)).mode & 0o777, 0o700);

  const second = startHost(display, workspace, {
    ZEMO_TEST_MODE_AFTER_RESTART: 'geometry',
  });
  await until('the second page', () => second.reports.length > 0);
  assert.deepEqual(geometryOf(display, await mainWindow(display)), {
    x: 150,
    y: 100,
    width: 900,
    height: 700,
  });
  assert.equal(lastReport(second).innerHeight, page.innerHeight);

  // A restart writes the file too, and the new instance opens where the old one was.
  xdotool(display, 'windowmove', await mainWindow(display), '200', '120');
  await until(
    'the move',
    () => geometryOf(display, xdotool(display, 'search', '--onlyvisible', '--name', '^ZEMO$')).x === 200,
  );
  const reportsBefore = second.reports.length;
  tell(workspace, 'restart');
  await until('the restarted page', () => second.reports.length > reportsBefore && second.status !== null);
  assert.equal(second.status, 0, second.output);
  assert.deepEqual(geometryOf(display, await mainWindow(display)), {
    x: 200,
    y: 120,
    width: 900,
    height: 700,
  });
  await quit(workspace, second);
  assert.equal(savedMain(workspace).x, 200);
});

test('with GDK_SCALE=2 the file holds physical pixels', async () => {
  const display = await startXvfb('2560x2048');
  const workspace = makeHome('scale-2');
  const scaled = { GDK_SCALE: '2' };

  const first = startHost(display, workspace, scaled);
  await until('the page', () => first.reports.length > 0);
  assert.deepEqual(lastReport(first), {
    innerWidth: 1024,
    innerHeight: 800,
    ratio: 2,
  });
  const id = await mainWindow(display);
  xdotool(display, 'windowmove', id, '160', '90');
  await until('the move', () => geometryOf(display, id).x === 160);
  await quit(workspace, first);
  const saved = savedMain(workspace);
  assert.deepEqual(
    { width: saved.width, height: saved.height, x: saved.x, y: saved.y },
    { width: 2048, height: 1600, x: 160, y: 90 },
  );

  const second = startHost(display, workspace, scaled);
  await until('the page', () => second.reports.length > 0);
  assert.deepEqual(lastReport(second), {
    innerWidth: 1024,
    innerHeight: 800,
    ratio: 2,
  });
  const again = geometryOf(display, await mainWindow(display));
  assert.deepEqual({ x: again.x, y: again.y, width: again.width }, { x: 160, y: 90, width: 2048 });
  await quit(workspace, second);
});

/** A reparenting window manager on the display, as on a user's desktop; resolves once it manages it. */
async function startWindowManager(display) {
  const manager = spawn('openbox', [], {
    env: { ...process.env, DISPLAY: display },
    stdio: 'ignore',
  });
  servers.push(manager);
  await until('the window manager', () => {
    try {
      return execFileSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], {
        env: { ...process.env, DISPLAY: display },
        encoding: 'utf8',
      }).includes('window id');
    } catch {
      return false;
    }
  });
  return manager;
}

test('under a window manager the window comes back where it was, also after a maximised close', async () => {
  const display = await startXvfb('1600x1200');
  await startWindowManager(display);
  const workspace = makeHome('window-manager');

  const first = startHost(display, workspace);
  await until('the first page', () => first.reports.length > 0);
  const id = await mainWindow(display);
  // The manager moves its frame: the saved place is the frame's.
  xdotool(display, 'windowmove', id, '300', '200');
  xdotool(display, 'windowsize', id, '900', '700');
  await until('the page to follow', () => lastReport(first).innerWidth === 900);
  const normal = geometryOf(display, id);
  await quit(workspace, first);
  const saved = savedMain(workspace);
  assert.deepEqual({ x: saved.x, y: saved.y, width: saved.width }, { x: 300, y: 200, width: 900 });

  // The manager would centre a new window; the saved place is kept.
  const second = startHost(display, workspace);
  await until('the second page', () => second.reports.length > 0);
  assert.deepEqual(geometryOf(display, await mainWindow(display)), normal);
  tell(workspace, 'menu:maximize');
  await until('the maximised page', () => lastReport(second).innerWidth > 1500);
  await quit(workspace, second);
  const maximized = savedMain(workspace);
  assert.equal(maximized.maximized, true);
  assert.deepEqual(
    {
      width: maximized.width,
      height: maximized.height,
      prev_x: maximized.prev_x,
      prev_y: maximized.prev_y,
    },
    { width: 900, height: saved.height, prev_x: 300, prev_y: 200 },
  );

  // Reopened maximised; taken out of it, the window is back at its normal size and place.
  const third = startHost(display, workspace);
  await until('the maximised page', () => third.reports.length > 0 && lastReport(third).innerWidth > 1500);
  tell(workspace, 'menu:maximize');
  await until('the normal page', () => lastReport(third).innerWidth === 900);
  await until('the normal place', () => {
    const now = geometryOf(display, xdotool(display, 'search', '--onlyvisible', '--name', '^ZEMO$'));
    return now.x === normal.x && now.y === normal.y && now.height === normal.height;
  });
  await quit(workspace, third);
  const { prev_x: _x, prev_y: _y, ...normalAgain } = savedMain(workspace);
  const { prev_x: _x0, prev_y: _y0, ...normalBefore } = saved;
  assert.deepEqual(normalAgain, normalBefore);
});

test('a window manager that takes the new window late still puts it at its saved place', async () => {
  const display = await startXvfb('1600x1200');
  const manager = await startWindowManager(display);
  const workspace = makeHome('late-window-manager');
  mkdirSync(join(workspace.home, '.config', IDENTIFIER), { recursive: true });
  const normal = { width: 900, height: 676, x: 300, y: 200 };
  writeFileSync(
    workspace.stateFile,
    JSON.stringify({
      main: {
        ...normal,
        prev_x: 300,
        prev_y: 200,
        maximized: false,
        visible: true,
        decorated: true,
        fullscreen: false,
      },
    }),
  );

  // Held until GTK has rewritten the window's size hints, the manager no longer sees the chosen place
  // and places the window by its own rule: the host moves it back once it is shown.
  // Openbox goes on starting a little after it announces itself; stopped before that, it never takes
  // the window at all.
  await sleep(1000);
  manager.kill('SIGSTOP');
  const run = startHost(display, workspace);
  await until('the page', () => run.reports.length > 0);
  await sleep(300);
  manager.kill('SIGCONT');
  await until('the page at its size', () => lastReport(run).innerWidth === 900);
  const id = await mainWindow(display);
  await until('the saved place', () => {
    const frame = frameOf(display, id);
    return frame.x === 300 && frame.y === 200;
  });
  await quit(workspace, run);
  const saved = savedMain(workspace);
  assert.deepEqual({ width: saved.width, height: saved.height, x: saved.x, y: saved.y }, normal);
});

// Each file would, applied as it stands, hide the window or put it out of reach.
const hostileFiles = {
  'saved hidden': {
    width: 900,
    height: 600,
    x: 100,
    y: 100,
    prev_x: 100,
    prev_y: 100,
    visible: false,
  },
  'far off screen': {
    width: 900,
    height: 600,
    x: 100000,
    y: -100000,
    prev_x: 100000,
    prev_y: -100000,
  },
  'zero size': {
    width: 0,
    height: 0,
    x: 300,
    y: 200,
    prev_x: 300,
    prev_y: 200,
  },
  'one pixel square': {
    width: 1,
    height: 1,
    x: 300,
    y: 200,
    prev_x: 300,
    prev_y: 200,
  },
  'too large': {
    width: 16385,
    height: 99999,
    x: 0,
    y: 0,
    prev_x: 0,
    prev_y: 0,
  },
  'wrapping corners': {
    width: 16384,
    height: 600,
    x: 2147483000,
    y: 0,
    prev_x: 2147483000,
    prev_y: 0,
  },
  'maximized from off screen': {
    width: 900,
    height: 600,
    x: 0,
    y: 0,
    prev_x: -50000,
    prev_y: 0,
    maximized: true,
  },
  damaged: '{"main": {"width": 900,',
};
// A size no window can be used at is not taken: these open at the configured size.
const unusableSizes = new Set(['zero size', 'one pixel square', 'too large', 'damaged']);

test('a damaged or hostile file never hides the window or puts it out of reach', async () => {
  const display = await startXvfb('1280x1024');
  for (const [name, content] of Object.entries(hostileFiles)) {
    const workspace = makeHome(name.replaceAll(' ', '-'));
    mkdirSync(join(workspace.home, '.config', IDENTIFIER), { recursive: true });
    const text =
      typeof content === 'string'
        ? content
        : JSON.stringify({
            main: {
              maximized: false,
              visible: true,
              decorated: true,
              fullscreen: false,
              ...content,
            },
          });
    writeFileSync(workspace.stateFile, text);

    const run = startHost(display, workspace);
    await until(`the page (${name})`, () => run.reports.length > 0);
    const shown = geometryOf(display, await mainWindow(display));
    assert.ok(
      shown.x >= 0 && shown.x < 1280 && shown.y >= 0 && shown.y < 1024,
      `${name}: at ${JSON.stringify(shown)}`,
    );
    assert.ok(shown.width <= 1280 && shown.height <= 1024 + 100, `${name}: ${JSON.stringify(shown)}`);
    if (unusableSizes.has(name)) {
      assert.deepEqual(lastReport(run), { innerWidth: 1024, innerHeight: 800, ratio: 1 }, name);
    }
    await quit(workspace, run);
    const saved = savedMain(workspace);
    assert.equal(saved.visible, true, name);
    assert.ok(existsSync(workspace.stateFile));
  }
});
