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

for (let round = 1; round <= 3; round += 1) {
  test(`every key typed fast into the first field lands there (round ${round})`, async (t) => {
    const display = await startDisplay();
    t.after(display.stop);
    const dataDir = join(workspace.root, `data-${round}`);
    // Inside the data folder, where the page may look.
    const typed = join(dataDir, 'typed');
    let typing;
    const started = new Promise((resolve) => (typing = resolve));
    const run = runHost(host, workspace, {
      hostArgs: ['-d', dataDir],
      driverArgs: { scenario: 'typing', typed, expected: TYPED },
      display: display.number,
      timeoutMs: 180000,
      onReport: (report) => report.typing && typing(),
    });
    await started;
    const window = onDisplay(display.number, 'xdotool', 'search', '--onlyvisible', '--name', '^ZEMO$').split('\n')[0];
    onDisplay(display.number, 'xdotool', 'windowfocus', '--sync', window);
    const stop = busyCores();
    try {
      onDisplay(display.number, 'xdotool', 'type', '--delay', '20', TYPED);
    } finally {
      stop();
    }
    mkdirSync(typed);
    const result = resultOf(await run);
    assert.deepEqual(result, { first: TYPED, sameField: true, confirmation: '', focused: 'passwordInput' });
  });
}
