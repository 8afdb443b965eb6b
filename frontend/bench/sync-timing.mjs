// A benchmark, not a test (`npm run bench:sync`): time from a change saved on device A to the token list redrawn
// on device B, through the local sync server and the live stream, on platform "web" in Chromium. Prints the
// median of 20 renames. The key derivations of A's save and of B's merge and save are part of it.
import { test } from 'node:test';
import { makeAccessKey, startSyncServer } from '../tests/sync-server/server.mjs';
import { startStaticServer } from '../tests/browser/harness.mjs';
import { addToken, cardNamed } from '../tests/browser/list-support.mjs';
import {
  goHome,
  launchChromium,
  openDevice,
  switchSyncOn,
  syncTestBuild,
} from '../tests/browser/sync-support.mjs';

const CHANGES = 20;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

test('change on A to list redrawn on B', { timeout: 300_000 }, async () => {
  const build = syncTestBuild();
  const accessKey = makeAccessKey('bench2', 'user1');
  const server = await startSyncServer({ keys: [accessKey] });
  const web = await startStaticServer(build.dir);
  const browser = await launchChromium();
  try {
    const a = await openDevice(browser, web.url, server.root);
    const b = await openDevice(browser, web.url, server.root);
    await switchSyncOn(a.page, accessKey);
    await switchSyncOn(b.page, accessKey);
    await goHome(a.page);
    await goHome(b.page);
    await addToken(a.page, 'Name0', 'JBSWY3DPEHPK3PXP');
    await b.page.getByText('Name0', { exact: true }).waitFor();
    const timings = [];
    for (let index = 1; index <= CHANGES; index += 1) {
      const from = `Name${index - 1}`;
      const to = `Name${index}`;
      await cardNamed(a.page, from).locator('..').getByTestId('token-edit').click();
      await a.page.locator('#key\\.name').fill(to);
      // B notes the instant its list first shows the new name.
      const drawn = b.page.evaluate(
        (name) =>
          new Promise((resolve) => {
            const observer = new MutationObserver(() => {
              if (
                [...document.querySelectorAll('[data-testid="token-name"]')].some(
                  (el) => el.textContent === name,
                )
              ) {
                observer.disconnect();
                resolve(Date.now());
              }
            });
            observer.observe(document.body, { childList: true, subtree: true, characterData: true });
          }),
        to,
      );
      // The change is saved when A's save completes; A's own list shows the new name right after.
      const clicked = Date.now();
      await a.page.locator('#edit\\.save').click();
      const shownOnB = await drawn;
      timings.push(shownOnB - clicked);
    }
    console.log(
      `sync latency, change on A to list redrawn on B: median ${median(timings)} ms of ${CHANGES} (min ${Math.min(...timings)}, max ${Math.max(...timings)})`,
    );
  } finally {
    await browser.close();
    await web.close();
    await server.close();
    build.remove();
  }
});
