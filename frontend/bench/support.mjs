// Shared parts of the benchmarks: vaults made by the application's own code (in Chromium), the in-page probe, the
// figures' formatting, and the memory of a process read from /proc.
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { build } from 'vite';
import { launchBrowser, startStaticServer } from '../tests/browser/harness.mjs';

export const PASSWORD = 'correct horse battery';
export const SIZES = [100, 1000, 5000, 10000];
export const STORAGE_PREFIX = '_zemo_storage_';
export const PROBE = readFileSync(join(import.meta.dirname, 'probe.js'), 'utf8');
const frontendDir = join(import.meta.dirname, '..');
export const distDir = process.env.ZEMO_DIST ?? join(frontendDir, '..', 'dist');

/** Token counts from ZEMO_BENCH_SIZES ("100,1000"), else all four. */
export function benchSizes() {
  const given = process.env.ZEMO_BENCH_SIZES;
  return given ? given.split(',').map((size) => Number(size.trim())) : SIZES;
}

export const median = (values) => {
  const sorted = values.filter((value) => Number.isFinite(value)).sort((a, b) => a - b);
  if (sorted.length === 0) {
    return NaN;
  }
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

/** Builds the bench page in bench/<folder>/index.html with the application's sources into a fresh folder. */
export async function buildBenchPage(folder, prefix) {
  const outDir = mkdtempSync(join(tmpdir(), prefix));
  await build({
    root: frontendDir,
    configFile: false,
    logLevel: 'error',
    plugins: [svelte()],
    build: {
      outDir,
      emptyOutDir: true,
      target: 'es2022',
      rollupOptions: { input: join(import.meta.dirname, folder, 'index.html') },
    },
  });
  return outDir;
}

/**
 * Makes one vault per size with the application's storage, cryptography and token store, in Chromium; resolves
 * with { [size]: { entries: { key: stored text }, bytes, ms } }.
 */
export async function makeVaults(sizes, password = PASSWORD) {
  const outDir = await buildBenchPage('vault', 'zemo-bench-vault-');
  const catalogue = JSON.parse(readFileSync(join(distDir, 'img', 'brands', 'icons.json'), 'utf8'));
  const server = await startStaticServer(outDir);
  const browser = await launchBrowser();
  try {
    const page = await browser.context.newPage();
    await page.goto(`${server.url}/bench/vault/index.html`);
    await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
    const vaults = {};
    for (const count of sizes) {
      vaults[count] = await page.evaluate((request) => window.makeVault(request), {
        count,
        password,
        catalogue,
      });
    }
    return vaults;
  } finally {
    await browser.close();
    await server.close();
    rmSync(outDir, { recursive: true, force: true });
  }
}

/** Writes a made vault as the desktop host keeps it: one file a key in the data folder's storage folder. */
export function writeDataFolder(dataDir, vault) {
  const folder = join(dataDir, STORAGE_PREFIX);
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(folder, { recursive: true, mode: 0o700 });
  for (const [key, text] of Object.entries(vault.entries)) {
    writeFileSync(join(folder, `${key}.txt`), text, { mode: 0o600 });
  }
}

/**
 * The memory in KiB that a process holds alone (private clean and dirty pages), or 0 when it is gone. Unlike the
 * proportional set size it does not move with how many other processes share the same libraries.
 */
export function privateKiB(pid) {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(rollup)?.[1] ?? 0);
    return field('Private_Clean') + field('Private_Dirty');
  } catch {
    return 0;
  }
}

/** Processes whose command line contains every given text. */
export function processesWith(...texts) {
  const found = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) {
      continue;
    }
    try {
      const command = readFileSync(`/proc/${name}/cmdline`, 'utf8').replaceAll('\0', ' ');
      if (texts.every((text) => command.includes(text))) {
        found.push(Number(name));
      }
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

export const mib = (kib) => (Number.isFinite(kib) ? (kib / 1024).toFixed(0) : 'n/a');
export const ms = (value) => (Number.isFinite(value) ? `${Math.round(value)} ms` : 'n/a');

/** The targets of unlock and of one add or rename, from one PBKDF2 in the same page. */
export function targetsFor(count, floor) {
  const unlockExtra = { 100: 100, 1000: 300, 5000: 1000 }[count];
  const changeExtra = { 1000: 150, 5000: 600 }[count];
  return {
    unlock: unlockExtra === undefined ? undefined : 2 * floor + unlockExtra,
    change: changeExtra === undefined ? undefined : floor + changeExtra,
  };
}

const verdict = (value, target) =>
  target === undefined || !Number.isFinite(value)
    ? ''
    : ` (target ≤ ${Math.round(target)} ms: ${value <= target ? 'met' : 'MISSED'})`;

/**
 * Prints one engine's table. rows: [{ count, floor, unlock, busyAfterUnlock, cardsDrawn, brandImagesDrawn, add,
 * rename, mount, refresh, search,
 * memoryPrompt, memoryUnlocked, memoryEnd, memoryPromptSettled, memoryEndSettled, memoryPromptHeld, memoryEndHeld,
 * pbkdf2Unlock, pbkdf2Add, note }].
 */
export function printFigures(engine, rows) {
  console.log(`\n== ${engine}`);
  for (const row of rows) {
    if (row.note) {
      console.log(`${row.count} tokens: ${row.note}`);
      continue;
    }
    const targets = targetsFor(row.count, row.floor);
    console.log(
      `${row.count} tokens (one PBKDF2 in this page: ${ms(row.floor)}):\n` +
        `  unlock ${ms(row.unlock)}${verdict(row.unlock, targets.unlock)}, ` +
        `then ${ms(row.busyAfterUnlock)} until the page is idle; PBKDF2 runs: ${row.pbkdf2Unlock}\n` +
        `  one add ${ms(row.add)}${verdict(row.add, targets.change)}, PBKDF2 runs: ${row.pbkdf2Add}; ` +
        `one rename ${ms(row.rename)}${verdict(row.rename, targets.change)}, PBKDF2 runs: ${row.pbkdf2Rename}\n` +
        `  list: ${row.cardsDrawn} cards and ${row.brandImagesDrawn} brand images drawn after unlock; ` +
        `mount (back from edit) ${ms(row.mount)}, refresh at a period start ${ms(row.refresh)} ` +
        `to the next frame, search keystroke ${ms(row.search)} to the next frame\n` +
        `  memory (${row.memoryWhat}): ${mib(row.memoryPrompt)} MiB at the prompt, ` +
        `${mib(row.memoryUnlocked)} MiB unlocked, ${mib(row.memoryEnd)} MiB after the changes ` +
        `(${memoryRatio(row.count, row.memoryEnd, row.memoryPrompt, '')}), ` +
        `${mib(row.memoryScrolled)} MiB after every card was scrolled through (${ms(row.scrollThrough)})\n` +
        `  memory settled (the page left idle 10 s, the engine's own collection): ` +
        `${mib(row.memoryPromptSettled)} MiB at the prompt, ${mib(row.memoryEndSettled)} MiB after the changes ` +
        `(${memoryRatio(row.count, row.memoryEndSettled, row.memoryPromptSettled, ' settled')})` +
        heldLine(row),
    );
  }
  const at = (count) => rows.find((row) => row.count === count && !row.note);
  const five = at(5000);
  const ten = at(10000);
  if (five && ten) {
    for (const what of ['unlock', 'add', 'rename']) {
      const ratio = ten[what] / five[what];
      console.log(
        `5,000 → 10,000 tokens, ${what}: ${ratio.toFixed(2)}× (target ≤ 2.2×: ${ratio <= 2.2 ? 'met' : 'MISSED'})`,
      );
    }
  }
}

/** Where the engine can be made to collect: the memory held without the garbage still awaiting collection. */
function heldLine(row) {
  if (!Number.isFinite(row.memoryEndHeld)) {
    return '';
  }
  return (
    `\n  memory held (after a full collection): ${mib(row.memoryPromptHeld)} MiB at the prompt, ` +
    `${mib(row.memoryEndHeld)} MiB after the changes ` +
    `(${memoryRatio(row.count, row.memoryEndHeld, row.memoryPromptHeld, ' held')})`
  );
}

/** The memory after the changes as a multiple of the prompt's, with the verdict where the target applies. */
function memoryRatio(count, end, prompt, reading) {
  const ratio = end / prompt;
  const target = count === 5000 ? `, target ≤ 2.5×: ${ratio <= 2.5 ? 'met' : 'MISSED'}` : '';
  return `${ratio.toFixed(2)}× the prompt${reading}${target}`;
}

/** Medians, field by field, of several runs of one size. */
export function medianRow(count, runs) {
  const row = { count, memoryWhat: runs[0].memoryWhat };
  for (const field of new Set(runs.flatMap((run) => Object.keys(run)))) {
    if (runs.some((run) => typeof run[field] === 'number')) {
      row[field] = median(runs.map((run) => run[field]));
    }
  }
  return row;
}

/** Minutes one session may take before it is stopped and its finished steps are kept (BENCH_LIMIT_MIN). */
export const SESSION_LIMIT_MS = Number(process.env.BENCH_LIMIT_MIN ?? 20) * 60000;
/** Repetitions of the list steps inside one session (BENCH_ROUNDS, fewer for a quick look). */
export const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 5);
