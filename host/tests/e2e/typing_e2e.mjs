// Typing into the first run's password field with real key events (xdotool, XTEST) at 20 ms a key while every core
// is busy: `node typing_e2e.mjs <host binary>`.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { makeWorkspace, onDisplay, resultOf, runHost, startDisplay } from './e2e_support.mjs';

const [host] = process.argv.slice(2);
if (!host) {
  console.error('usage: node typing_e2e.mjs <host binary>');
  process.exit(2);
}
const workspace = makeWorkspace();
after(() => workspace.remove());

/** One busy loop per core until `stop()`. */
function busyCores() {
  const hogs = Array.from({ length: availableParallelism() }, () =>
    spawn(process.execPath, ['-e', 'for (;;) {}'], { stdio: 'ignore' }),
  );
  return () => hogs.forEach((hog) => hog.kill('SIGKILL'));
}

const TYPED = 'desk pass 1234';

/** The window's id once it is mapped, polled as fast as the busy machine lets us. */
async function windowWhenShown(display, run) {
  let exited = false;
  void run.then(() => (exited = true));
  const until = Date.now() + 120000;
  while (!exited && Date.now() < until) {
    try {
      return onDisplay(display, 'xdotool', 'search', '--onlyvisible', '--name', '^ZEMO$').split('\n')[0];
    } catch {
      await new Promise((resolve) => setTimeout(resolve, 5));
    }
  }
  throw new Error(`the window never showed\n${JSON.stringify(resultOf(await run))}`);
}

// Typing starts the moment the window shows, while the page may still be loading: whatever the page is doing
// then, every key lands in the first field and the confirmation field, which appears at the tenth, gets none.
for (let round = 1; round <= 3; round += 1) {
  test(`every key typed fast from the moment the window shows lands in the first field (round ${round})`, async (t) => {
    const display = await startDisplay();
    t.after(display.stop);
    const dataDir = join(workspace.root, `data-${round}`);
    // Inside the data folder, where the page may look.
    const typed = join(dataDir, 'typed');
    const stop = busyCores();
    t.after(stop);
    const run = runHost(host, workspace, {
      hostArgs: ['-d', dataDir],
      driverArgs: { scenario: 'typing', typed, expected: TYPED },
      display: display.number,
      timeoutMs: 180000,
    });
    const window = await windowWhenShown(display.number, run);
    // As a window manager gives a new window the keyboard.
    onDisplay(display.number, 'xdotool', 'windowfocus', '--sync', window);
    try {
      onDisplay(display.number, 'xdotool', 'type', '--delay', '20', TYPED);
    } finally {
      stop();
    }
    mkdirSync(typed, { recursive: true });
    const result = resultOf(await run);
    assert.deepEqual(result, {
      first: TYPED,
      sameField: true,
      confirmation: '',
      focused: 'passwordInput',
    });
  });
}
