// A benchmark, not a test (`npm run bench:list`). Timing of the token list in Chromium with 1,000 and 5,000 tokens: a full refresh at a period start, and a
// keystroke in the search field until the filtered list is drawn. Prints the medians; the targets are
// 16 ms and 50 ms for the refresh, 50 ms for the search at 5,000.
// Only the columns on screen (and two on each side) are drawn, so the card count does not grow with the vault.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { build } from 'vite';
import { launchBrowser, startStaticServer } from '../tests/browser/harness.mjs';

const TARGETS = { 1000: { refresh: 16, search: 50 }, 5000: { refresh: 50, search: 50 } };
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

test('token list timing', { timeout: 240_000 }, async () => {
  // A production build of the timing page alone (the application's generators are not needed for it).
  const root = join(import.meta.dirname, '..');
  const outDir = mkdtempSync(join(tmpdir(), 'zemo-list-bench-'));
  await build({
    root,
    configFile: false,
    logLevel: 'error',
    plugins: [svelte()],
    build: {
      outDir,
      emptyOutDir: true,
      target: 'es2022',
      rollupOptions: { input: join(import.meta.dirname, 'list', 'index.html') },
    },
  });
  const server = await startStaticServer(outDir);
  const browser = await launchBrowser();
  try {
    for (const count of [1000, 5000]) {
      const page = await browser.context.newPage();
      await page.goto(`${server.url}/bench/list/index.html?count=${count}`);
      await page.waitForSelector('body[data-ready="true"]', { timeout: 120_000 });
      await page.waitForFunction(() => window.listBench.cards() > 0);
      const result = await page.evaluate(async () => {
        const refresh = [];
        const search = [];
        for (let round = 0; round < 7; round += 1) {
          refresh.push(await window.listBench.refresh());
        }
        for (const text of ['a', 'ac', 'acc', 'account 1', 'account 12', '', 'account 4', '']) {
          search.push(await window.listBench.type(text));
        }
        return { refresh, search };
      });
      const target = TARGETS[count];
      const line = (samples, goal) => {
        const work = median(samples.map((sample) => sample.work)).toFixed(1);
        const frame = median(samples.map((sample) => sample.frame)).toFixed(1);
        return `${work} ms laid out, ${frame} ms to the next frame (target ${goal})`;
      };
      console.log(`${count} tokens, refresh at a period start: ${line(result.refresh, target.refresh)}`);
      console.log(`${count} tokens, search keystroke: ${line(result.search, target.search)}`);
      await page.close();
    }
  } finally {
    await browser.close();
    await server.close();
    rmSync(outDir, { recursive: true, force: true });
  }
});
