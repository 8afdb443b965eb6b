// A benchmark, not a test (`npm run bench:settings`). Time from a theme or accent click in the settings' display
// section until the next frame, in Chromium, while the token list with 100, 1,000 and 5,000 tokens is drawn beside
// it. One page a size; RUNS rounds (default 5), each giving every size's page six clicks in turn. Prints the
// medians with the lowest and highest click; the target is 50 ms at 1,000 tokens.
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { test } from 'node:test';
import { launchBrowser, startStaticServer } from '../tests/browser/harness.mjs';
import { buildBenchPage, median } from './support.mjs';

const TARGET_MS = 50;
const TARGET_COUNT = 1000;
const SIZES = [100, 1000, 5000];
const ROUNDS = Number(process.env.RUNS ?? 5);
const CLICKS = [
  'system.themeSwitcher.qv-dark',
  'system.accentColor.qv-accent-green',
  'system.themeSwitcher.qv-darker',
  'system.accentColor.qv-accent-orange',
  'system.themeSwitcher.qv-light',
  'system.accentColor.qv-accent-purple',
];

const spread = (values) =>
  `${median(values).toFixed(1)} ms (${Math.min(...values).toFixed(1)}–${Math.max(...values).toFixed(1)})`;

test('theme and accent click timing', { timeout: 600_000 }, async () => {
  const outDir = await buildBenchPage('settings', 'zemo-theme-bench-');
  const server = await startStaticServer(outDir);
  const browser = await launchBrowser();
  try {
    const pages = new Map();
    for (const count of SIZES) {
      const page = await browser.context.newPage();
      await page.goto(`${server.url}/bench/settings/index.html?count=${count}`);
      await page.waitForSelector('body[data-ready="true"]', { timeout: 120_000 });
      await page.waitForFunction(() => window.themeBench.cards() > 0);
      pages.set(count, page);
    }
    const samples = new Map(SIZES.map((count) => [count, []]));
    for (let round = 0; round < ROUNDS; round += 1) {
      for (const count of SIZES) {
        const page = pages.get(count);
        // Only the page in front draws frames.
        await page.bringToFront();
        const clicks = await page.evaluate(async (ids) => {
          const results = [];
          for (const id of ids) {
            results.push({ id, ...(await window.themeBench.click(id)) });
          }
          return results;
        }, CLICKS);
        samples.get(count).push(...clicks);
        // The last click of a round brings the light purple look back.
        assert.match(await page.evaluate(() => window.themeBench.rootClasses()), /qv-light qv-accent-purple/);
      }
    }
    console.log(`medians of ${ROUNDS} rounds of ${CLICKS.length} clicks a size, lowest–highest click:`);
    for (const count of SIZES) {
      const line = (kind) => {
        const picked = samples.get(count).filter((sample) => sample.id.includes(kind));
        const frames = picked.map((sample) => sample.frame);
        const verdict =
          count === TARGET_COUNT
            ? ` (target ≤ ${TARGET_MS} ms: ${median(frames) <= TARGET_MS ? 'met' : 'MISSED'})`
            : '';
        return (
          `${spread(picked.map((sample) => sample.work))} styled and laid out, ` +
          `${spread(frames)} to the next frame${verdict}`
        );
      };
      console.log(`${count} tokens, theme click: ${line('themeSwitcher')}`);
      console.log(`${count} tokens, accent click: ${line('accentColor')}`);
    }
  } finally {
    await browser.close();
    await server.close();
    rmSync(outDir, { recursive: true, force: true });
  }
});
