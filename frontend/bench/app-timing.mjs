// A benchmark, not a test (`npm run bench:app`): the real application in Chromium (platform "web", data in the
// page's web storage) over vaults of 100, 1,000, 5,000 and 10,000 brand-named tokens made by its own code. Each
// run is a fresh browser on a fresh copy of the vault: unlock, the list's mount, refresh and search, one add, one
// rename and the renderer's memory, each beside one PBKDF2 timed in the same page. Runs every size once per round;
// prints medians of RUNS rounds (default 5) with their spread and the targets. ZEMO_BENCH_SIZES=100,1000 limits the sizes.
import { readFileSync } from 'node:fs';
import { launchBrowser, startStaticServer } from '../tests/browser/harness.mjs';
import {
  PASSWORD,
  PROBE,
  ROUNDS,
  SESSION_LIMIT_MS,
  STORAGE_PREFIX,
  benchSizes,
  distDir,
  makeVaults,
  medianRow,
  printFigures,
  processesWith,
  privateKiB,
} from './support.mjs';

const runs = Number(process.env.RUNS ?? 5);
const sizes = benchSizes();

/** The largest renderer process of the browser that uses this profile. */
function rendererKiB(profile) {
  const browserPids = new Set(processesWith(`--user-data-dir=${profile}`));
  const renderers = processesWith('--type=renderer').filter((pid) => {
    // A renderer belongs to our browser when one of its ancestors is that browser.
    for (let current = pid; current > 1;) {
      if (browserPids.has(current)) {
        return true;
      }
      const stat = readFileSync(`/proc/${current}/stat`, 'utf8');
      current = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    }
    return false;
  });
  return Math.max(0, ...renderers.map(privateKiB));
}

/**
 * Stores the vault in the web storage of the application's origin: { refused } says why it could not, or is null;
 * { roomForCopy } whether the storage then still holds a second copy of the largest key, as a change of password
 * needs for its work copy.
 */
async function storeVault(page, url, vault) {
  // Any page of the origin has its storage: a missing file is quickest.
  await page.goto(`${url}/bench-storage-origin.txt`);
  return page.evaluate(
    ({ entries, prefix }) => {
      try {
        localStorage.clear();
        for (const [key, text] of Object.entries(entries)) {
          localStorage.setItem(prefix + key, text);
        }
      } catch (error) {
        return { refused: `${error.name}: ${error.message}`, roomForCopy: false };
      }
      const largest = Math.max(...Object.values(entries).map((text) => text.length));
      try {
        localStorage.setItem('bench-room', 'x'.repeat(largest));
        return { refused: null, roomForCopy: true };
      } catch {
        return { refused: null, roomForCopy: false };
      } finally {
        localStorage.removeItem('bench-room');
      }
    },
    { entries: vault.entries, prefix: STORAGE_PREFIX },
  );
}

const started = Date.now();
const vaults = await makeVaults(sizes);
console.log(`vaults made by the application's code in ${Date.now() - started} ms`);
const server = await startStaticServer(distDir);
// Round after round of every size, so that a machine that speeds up or slows down meanwhile weighs on every size
// alike (and on the ratio between two sizes not at all).
const samples = new Map(sizes.map((count) => [count, []]));
const notes = new Map();
const noRoomForCopy = new Set();
try {
  for (let run = 0; run < runs; run += 1) {
    for (const count of sizes.filter((size) => !notes.has(size))) {
      const browser = await launchBrowser();
      try {
        const page = await browser.context.newPage();
        for (const other of browser.context.pages()) {
          if (other !== page) {
            await other.close();
          }
        }
        const { refused, roomForCopy } = await storeVault(page, server.url, vaults[count]);
        if (!roomForCopy) {
          noRoomForCopy.add(count);
        }
        if (refused) {
          const megabytes = (vaults[count].bytes / 1e6).toFixed(1);
          notes.set(
            count,
            `the vault (${megabytes} million characters) does not fit in the page's web storage (${refused})`,
          );
          continue;
        }
        let latest = null;
        await page.exposeFunction('zemoBenchMemory', () => rendererKiB(browser.profile));
        // A full collection, as the developer tools' button makes one: V8 and the DOM heap together.
        const devtools = await browser.context.newCDPSession(page);
        await page.exposeFunction('zemoBenchHeld', async () => {
          await devtools.send('HeapProfiler.collectGarbage');
          return rendererKiB(browser.profile);
        });
        await page.exposeFunction('zemoBenchProgress', (figures) => (latest = figures));
        await page.addInitScript(PROBE);
        await page.goto(`${server.url}/`);
        let timer;
        const stopped = new Promise((resolve) => (timer = setTimeout(resolve, SESSION_LIMIT_MS, null)));
        let failure = null;
        let result = await Promise.race([
          page.evaluate(
            (args) =>
              window.zemoBench.session(args, {
                memory: () => window.zemoBenchMemory(),
                held: () => window.zemoBenchHeld(),
                progress: (figures) => window.zemoBenchProgress(figures),
              }),
            { password: PASSWORD, rounds: ROUNDS },
          ),
          stopped,
        ]).catch((error) => {
          failure = String(error?.message ?? error).split('\n')[0];
          return null;
        });
        clearTimeout(timer);
        if (result === null) {
          // Cut short: what the steps that finished measured, the others missing.
          const why = failure ?? `stopped after ${SESSION_LIMIT_MS / 60000} minutes`;
          console.log(`${count} tokens, run ${run + 1}: ${why}`);
          result = { ...latest, failed: latest?.failed ?? why };
        }
        samples.get(count).push({ ...result, memoryWhat: 'renderer process, private' });
        console.log(
          `${count} tokens, run ${run + 1}: unlock ${Math.round(result.unlock)} ms, add ${Math.round(result.add)} ms, ` +
            `rename ${Math.round(result.rename)} ms (PBKDF2 ${Math.round(result.floor)} ms)` +
            (result.failed ? `; stopped early: ${result.failed}` : ''),
        );
      } finally {
        await browser.close();
      }
    }
  }
} finally {
  await server.close();
}
const rows = sizes.map((count) =>
  notes.has(count) ? { count, note: notes.get(count) } : medianRow(count, samples.get(count)),
);
printFigures('Chromium (platform "web")', rows);
for (const count of sizes.filter((size) => noRoomForCopy.has(size) && !notes.has(size))) {
  console.log(
    `${count} tokens: the page's web storage holds the vault but has no room for a second copy of it, ` +
      'which a change of password writes first',
  );
}
