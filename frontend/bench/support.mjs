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
export function makeVaults(sizes, password = PASSWORD) {
  return makeVaultsFor(Object.fromEntries(sizes.map((count) => [count, { count }])), password);
}

/**
 * The same for named requests: { [label]: { count } } for brand-named tokens with random keys, or
 * { [label]: { tokens: [{ name, key, deleted }] } } for tokens of known names and keys.
 */
export async function makeVaultsFor(requests, password = PASSWORD) {
  const outDir = await buildBenchPage('vault', 'zemo-bench-vault-');
  const catalogue = JSON.parse(readFileSync(join(distDir, 'img', 'brands', 'icons.json'), 'utf8'));
  const server = await startStaticServer(outDir);
  const browser = await launchBrowser();
  try {
    const page = await browser.context.newPage();
    await page.goto(`${server.url}/bench/vault/index.html`);
    await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
    const vaults = {};
    for (const [label, { count = 0, tokens }] of Object.entries(requests)) {
      vaults[label] = await page.evaluate((request) => window.makeVault(request), {
        count,
        password,
        catalogue,
        tokens,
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
/** A timing's median with the lowest and highest of its runs. */
const timing = (row, field) => {
  const range = row.spread?.[field];
  return range && row.runs > 1
    ? `${ms(row[field])} (${Math.round(range[0])}–${Math.round(range[1])})`
    : ms(row[field]);
};

/** The targets, in multiples of one PBKDF2 in the same page (the floor), by token count. */
const FLOOR_MULTIPLES = {
  unlock: { 5000: 3, 10000: 4 },
  add: { 5000: 3 },
  rename: { 5000: 3 },
  passwordChange: { 5000: 8 },
};
const EXPORT_FIRST_PAGE_MS = 300;

/** "7.1× the floor (target ≤ 3×: MISSED)" where a target applies, else the multiple alone. */
function floorVerdict(row, field) {
  const value = row[field];
  if (!Number.isFinite(value) || !Number.isFinite(row.floor)) {
    return '';
  }
  const multiple = value / row.floor;
  const target = FLOOR_MULTIPLES[field]?.[row.count];
  const verdict =
    target === undefined ? '' : `, target ≤ ${target}×: ${multiple <= target ? 'met' : 'MISSED'}`;
  return ` = ${multiple.toFixed(1)}× the floor${verdict}`;
}

/**
 * Prints one engine's table. rows: medianRow()s of the sessions' figures ({ count, floor, unlock, add, rename,
 * mount, refresh, search, memory…, scrollThrough, cardsSeenScrolling, scrollReachedEnd, exportFirstPage,
 * passwordChange, pbkdf2… }), or { count, note }.
 */
export function printFigures(engine, rows) {
  console.log(`\n== ${engine}`);
  for (const row of rows) {
    if (row.note) {
      console.log(`${row.count} tokens: ${row.note}`);
      continue;
    }
    console.log(
      `${row.count} tokens, medians of ${row.runs} runs with the lowest–highest run ` +
        `(one PBKDF2 in this page, the floor: ${timing(row, 'floor')}):\n` +
        `  unlock ${timing(row, 'unlock')}${floorVerdict(row, 'unlock')}, ` +
        `then ${ms(row.busyAfterUnlock)} until the page is idle; PBKDF2 runs: ${row.pbkdf2Unlock}\n` +
        `  one add ${timing(row, 'add')}${floorVerdict(row, 'add')}, PBKDF2 runs: ${row.pbkdf2Add}; ` +
        `one rename ${timing(row, 'rename')}${floorVerdict(row, 'rename')}, PBKDF2 runs: ${row.pbkdf2Rename}\n` +
        `  list: ${row.cardsDrawn} cards and ${row.brandImagesDrawn} brand images in the frame the unlock is timed to; ` +
        `mount (back from edit) ${timing(row, 'mount')}, refresh at a period start ${timing(row, 'refresh')} ` +
        `to the next frame\n` +
        listFramesLine(row) +
        `  memory (${row.memoryWhat}): ${mib(row.memoryPrompt)} MiB at the prompt, ` +
        `${mib(row.memoryUnlocked)} MiB unlocked, ${mib(row.memoryEnd)} MiB after the changes ` +
        `(${memoryRatio(row.count, row.memoryEnd, row.memoryPrompt, '')}), ` +
        `${mib(row.memoryScrolled)} MiB after scrolling the list (${timing(row, 'scrollThrough')}: ` +
        `${Math.round(row.cardsSeenScrolling)} of the list's ${row.count + 1} cards drawn on the way, the scroll ` +
        `area's end reached in ${row.scrollReachedEnd ?? 'n/a'} runs)\n` +
        `  memory settled (the page left idle 10 s, the engine's own collection): ` +
        `${mib(row.memoryPromptSettled)} MiB at the prompt, ${mib(row.memoryEndSettled)} MiB after the changes ` +
        `(${memoryRatio(row.count, row.memoryEndSettled, row.memoryPromptSettled, ' settled')})` +
        heldLine(row) +
        testRouteLine(row) +
        (row.failed ? `\n  stopped early: ${row.failed}` : ''),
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

const whole = (value) => (Number.isFinite(value) ? String(Math.round(value)) : 'n/a');

/**
 * A search keystroke to the next frame beside a bare frame (target at 5,000 tokens: at most twice it), and the
 * frames over 34 ms while the list is scrolled beside a plain scrolling box in the same page (target at 5,000: no
 * more than the plain box).
 */
function listFramesLine(row) {
  const atTarget = row.count === 5000;
  const ratio = row.search / row.bareFrame;
  const searchVerdict =
    atTarget && Number.isFinite(ratio) ? `, target ≤ 2×: ${ratio <= 2 ? 'met' : 'MISSED'}` : '';
  const scrollVerdict =
    atTarget && Number.isFinite(row.scrollLongFrames)
      ? ` (target: no more than the plain box: ${row.scrollLongFrames <= row.plainLongFrames ? 'met' : 'MISSED'})`
      : '';
  return (
    `  search keystroke ${timing(row, 'search')} to the next frame, a bare frame ${timing(row, 'bareFrame')} ` +
    `(${Number.isFinite(ratio) ? ratio.toFixed(1) : 'n/a'}× it${searchVerdict}${ratioSpread(row)})\n` +
    `  scrolling on 60 px a frame, 2 × 240 frames: ${whole(row.scrollLongFrames)} frames over 34 ms ` +
    `(longest ${ms(row.scrollLongestFrame)}), a plain scrolling box in the same page: ` +
    `${whole(row.plainLongFrames)} (longest ${ms(row.plainLongestFrame)})${scrollVerdict}\n`
  );
}

/** The lowest and highest of the runs' own ratios of the search keystroke to the bare frame. */
function ratioSpread(row) {
  const range = row.spread?.searchToBare;
  return range && row.runs > 1 ? `; the runs' own ratios ${range[0].toFixed(1)}–${range[1].toFixed(1)}×` : '';
}

/** The steps that need the test build's routes: the export's first QR page and a change of password. */
function testRouteLine(row) {
  if (
    !Number.isFinite(row.exportFirstPage) &&
    !Number.isFinite(row.passwordChange) &&
    !row.passwordChangeRefused
  ) {
    return '\n  export QR page and password change: not measured (the build has no test routes: ZEMO_WITH_KIT=1)';
  }
  const first = row.exportFirstPage;
  const firstVerdict = Number.isFinite(first)
    ? ` (target ≤ ${EXPORT_FIRST_PAGE_MS} ms: ${first <= EXPORT_FIRST_PAGE_MS ? 'met' : 'MISSED'})`
    : '';
  const change = Number.isFinite(row.passwordChange)
    ? `; change of password ${timing(row, 'passwordChange')}${floorVerdict(row, 'passwordChange')}, ` +
      `PBKDF2 runs: ${row.pbkdf2Change}`
    : '';
  return (
    `\n  export to Google: the first of ${row.exportPages} QR pages shown after ${timing(row, 'exportFirstPage')}` +
    `${firstVerdict}${change}` +
    (row.passwordChangeRefused
      ? `; the page refused the change of password: ${row.passwordChangeRefused}`
      : '')
  );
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
  if (!Number.isFinite(ratio)) {
    return 'not measured';
  }
  const target = count === 5000 ? `, target ≤ 2.5×: ${ratio <= 2.5 ? 'met' : 'MISSED'}` : '';
  return `${ratio.toFixed(2)}× the prompt${reading}${target}`;
}

/**
 * Medians, field by field, of several runs of one size; `spread[field]` holds each timing's lowest and highest run,
 * and a yes/no field becomes how many runs said yes ("3/5").
 */
export function medianRow(count, runs) {
  const row = { count, memoryWhat: runs[0].memoryWhat, runs: runs.length, spread: {} };
  for (const field of new Set(runs.flatMap((run) => Object.keys(run)))) {
    if (field === 'memoryWhat') {
      continue;
    }
    if (runs.some((run) => typeof run[field] === 'string')) {
      // What went wrong: each distinct text with the number of runs that said it.
      const texts = runs.map((run) => run[field]).filter((text) => typeof text === 'string');
      row[field] = [...new Set(texts)]
        .map((text) => `${text} (${texts.filter((other) => other === text).length} of ${runs.length} runs)`)
        .join('; ');
    } else if (runs.some((run) => typeof run[field] === 'boolean')) {
      row[field] = `${runs.filter((run) => run[field] === true).length}/${runs.length}`;
    } else if (runs.some((run) => typeof run[field] === 'number')) {
      const values = runs.map((run) => run[field]).filter((value) => Number.isFinite(value));
      row[field] = median(values);
      row.spread[field] = values.length > 0 ? [Math.min(...values), Math.max(...values)] : null;
    }
  }
  return row;
}

/** Minutes one session may take before it is stopped and its finished steps are kept (BENCH_LIMIT_MIN). */
export const SESSION_LIMIT_MS = Number(process.env.BENCH_LIMIT_MIN ?? 20) * 60000;
/** Repetitions of the list steps inside one session (BENCH_ROUNDS, fewer for a quick look). */
export const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 5);
