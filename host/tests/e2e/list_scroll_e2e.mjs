// Every card of a long list is reached in the desktop host with real X input (xdotool): the wheel turned over the
// grid, then Tab pressed from the search field, up to the last card of 100 and of 1,000 tokens, whose name and code
// are read. `node list_scroll_e2e.mjs <host binary>`
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { makeVaultsFor, writeDataFolder } from '../../../frontend/bench/support.mjs';
import { numberedTokens } from '../../../frontend/tests/browser/list-support.mjs';
import { PASSWORD, makeWorkspace, referenceCode, resultOf, runHost, startDisplay } from './e2e_support.mjs';

const [host] = process.argv.slice(2);
if (!host) {
  console.error('usage: node list_scroll_e2e.mjs <host binary>');
  process.exit(2);
}
const DRIVER = join(import.meta.dirname, 'list_scroll_driver.js');
const SIZES = [100, 1000];
const workspace = makeWorkspace();
after(() => workspace.remove());

let vaults;
before(async () => {
  vaults = await makeVaultsFor(
    Object.fromEntries(SIZES.map((count) => [count, { tokens: numberedTokens(count) }])),
  );
});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function until(what, test, timeoutMs = 60000) {
  const end = Date.now() + timeoutMs;
  while (!test()) {
    if (Date.now() > end) {
      throw new Error(`timed out waiting for ${what}`);
    }
    await sleep(20);
  }
}

/** The code shown is the one of the period it was read in, or of the one before when a period had just turned. */
function codeMatches(state, key) {
  const expected = new Set([referenceCode(key, state.at - 1000), referenceCode(key, state.at)]);
  return expected.has(state.code) ? null : `shown ${state.code}, expected one of ${[...expected]}`;
}

for (const count of SIZES) {
  test(`${count} tokens: the wheel and Tab reach the last card, its name and code on screen`, async () => {
    const display = await startDisplay();
    try {
      const dataDir = join(workspace.root, `data-${count}`);
      writeDataFolder(dataDir, vaults[count]);
      const last = numberedTokens(count).at(-1);
      const wheelDone = join(dataDir, 'wheel-done');
      const keysDone = join(dataDir, 'keys-done');
      let latest = {};
      const running = runHost(host, workspace, {
        hostArgs: ['-d', dataDir],
        driver: DRIVER,
        driverArgs: {
          password: PASSWORD,
          lastName: last.name,
          wheelDone,
          keysDone,
        },
        display: display.number,
        timeoutMs: 600000,
        onReport: (report) => {
          if (report.phase) {
            latest = report;
          }
        },
      });
      const xdotool = (...args) =>
        execFileSync('xdotool', args, {
          env: { ...process.env, DISPLAY: `:${display.number}` },
          encoding: 'utf8',
        }).trim();

      await until('the list', () => latest.phase === 'wheel', 90000);
      const window = xdotool('search', '--onlyvisible', '--name', '^ZEMO$').split('\n')[0];
      // The middle of the window is over the grid.
      xdotool('mousemove', '--window', window, '512', '400');
      // Quick turns of a few notches, until the grid moves no further.
      for (let from = -1, still = 0; still < 3;) {
        xdotool('click', '--repeat', '10', '--delay', '20', '5');
        await sleep(500);
        still = latest.left > from ? 0 : still + 1;
        from = Math.max(from, latest.left);
      }
      writeFileSync(wheelDone, '');

      await until('the keyboard step', () => latest.phase === 'keys');
      // Tab, a batch of presses at a time, each batch once the page has followed the one before, until the focus
      // has come to the last card.
      const batch = 20;
      for (let press = 0; press < 3 * count + 40 && !latest.reached; press += batch) {
        const moved = latest.moves;
        xdotool('key', '--delay', '10', ...Array(batch).fill('Tab'));
        await until(
          'the focus to follow',
          () => latest.moves >= moved + batch || latest.reached,
          10000,
        ).catch(() => undefined);
      }
      await until('the last card focused', () => latest.reached, 5000).catch(() => undefined);
      writeFileSync(keysDone, '');

      const run = await running;
      const { wheel, keys } = resultOf(run);
      assert.deepEqual(run.report.errors, []);
      assert.ok(
        wheel.gridWidth <= wheel.windowWidth && wheel.pageWidth <= wheel.windowWidth,
        `the grid is wider than the window: ${JSON.stringify(wheel)}`,
      );
      assert.ok(
        wheel.start.left === 0 && wheel.left >= wheel.max - 1,
        `the wheel stopped early: ${JSON.stringify(wheel)}`,
      );
      for (const [way, state] of [
        ['wheel', wheel.card],
        ['Tab', keys.card],
      ]) {
        assert.ok(state.drawn, `${way}: ${last.name} is not drawn (${JSON.stringify(keys)})`);
        assert.ok(state.onScreen, `${way}: ${last.name} is not wholly on screen`);
        assert.equal(state.name, last.name);
        assert.equal(codeMatches(state, last.key), null, way);
      }
      assert.equal(keys.focused, last.name, 'Tab never reached the last card');
    } finally {
      display.stop();
    }
  });
}
