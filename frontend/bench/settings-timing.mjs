// A benchmark, not a test (`npm run bench:settings`). Time from a theme or accent click in the settings' display
// section until the next frame, in Chromium, while the token list with 100, 1,000 and 5,000 tokens is drawn beside
// it. Prints the medians; the target is 50 ms at 1,000 tokens.
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { test } from 'node:test';
import { launchBrowser, startStaticServer } from '../tests/browser/harness.mjs';
import { buildBenchPage } from './support.mjs';

const TARGET_MS = 50;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const CLICKS = [
  'system.themeSwitcher.qv-dark',
  'system.accentColor.qv-accent-green',
  'system.themeSwitcher.qv-darker',
  'system.accentColor.qv-accent-orange',
  'system.themeSwitcher.qv-light',
  'system.accentColor.qv-accent-purple',
];

test('theme and accent click timing', { timeout: 240_000 }, async () => {
  const outDir = await buildBenchPage('settings', 'zemo-theme-bench-');
  const server = await startStaticServer(outDir);
  const browser = await launchBrowser();
  try {
    for (const count of [100, 1000, 5000]) {
      const page = await browser.context.newPage();
      await page.goto(`${server.url}/bench/settings/index.html?count=${count}`);
      await page.waitForSelector('body[data-ready="true"]', { timeout: 120_000 });
      await page.waitForFunction(() => window.themeBench.cards() > 0);
      const samples = await page.evaluate(async (clicks) => {
        const results = [];
        for (let round = 0; round < 4; round += 1) {
          for (const id of clicks) {
            results.push({ id, ...(await window.themeBench.click(id)) });
          }
        }
        return results;
      }, CLICKS);
      // The last click of a round brings the light purple look back.
      assert.match(await page.evaluate(() => window.themeBench.rootClasses()), /qv-light qv-accent-purple/);
      const line = (kind) => {
        const picked = samples.filter((sample) => sample.id.includes(kind));
        const work = median(picked.map((sample) => sample.work)).toFixed(1);
        const frame = median(picked.map((sample) => sample.frame)).toFixed(1);
        return `${work} ms styled and laid out, ${frame} ms to the next frame`;
      };
      console.log(`${count} tokens, theme click: ${line('themeSwitcher')} (target ${TARGET_MS})`);
      console.log(`${count} tokens, accent click: ${line('accentColor')} (target ${TARGET_MS})`);
      await page.close();
    }
  } finally {
    await browser.close();
    await server.close();
    rmSync(outDir, { recursive: true, force: true });
  }
});
