// A benchmark, not a test: start-up of the desktop host until its password prompt is drawn, every run with a fresh
// data folder (a first start: the page sets up its storage), paired run by run with a bare WebKitGTK window that
// draws a page from a custom scheme. Times from exec to the drawn page, and the private memory of the process and its
// WebKit helpers once the page has settled. Needs a display (host/bench/startup.sh starts Xvfb).
//   node bench_startup.mjs <zemo_e2e_host> <baseline binary> [runs]
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PROBE, median, privateKiB } from '../../../frontend/bench/support.mjs';
import { NO_UPDATE_FEED, disableMissingWebKitPaths } from './e2e_support.mjs';

const [host, baseline, runsArg = process.env.RUNS ?? '5'] = process.argv.slice(2);
const runs = Number(runsArg);
const SETTLE_MS = 1500;

disableMissingWebKitPaths('bench');

const work = mkdtempSync(join(tmpdir(), 'zemo-bench-startup-'));
const driver = join(work, 'driver.js');
writeFileSync(driver, `${PROBE}\n${readFileSync(join(import.meta.dirname, 'bench_driver.js'), 'utf8')}`);

function treeKiB(pid) {
  let total = 0;
  const pending = [pid];
  while (pending.length > 0) {
    const current = pending.pop();
    total += privateKiB(current);
    try {
      for (const task of readdirSync(`/proc/${current}/task`)) {
        const children = readFileSync(`/proc/${current}/task/${task}/children`, 'utf8').trim();
        pending.push(...children.split(/\s+/).filter(Boolean).map(Number));
      }
    } catch {
      // gone meanwhile
    }
  }
  return total;
}

/** One start with a fresh home: milliseconds from exec to the page drawn, and KiB once settled. */
function startOnce(binary, run) {
  const home = mkdtempSync(join(work, `home-${run}-`));
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, '.local', 'share'),
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
    NO_AT_BRIDGE: '1',
    GDK_BACKEND: 'x11',
    ZEMO_E2E_DRIVER: driver,
    ZEMO_E2E_ARGS: JSON.stringify({ mode: 'startup', keepOpen: true }),
    // The page checks for updates at start: a closed local port, never the release server.
    ZEMO_E2E_UPDATER: JSON.stringify(NO_UPDATE_FEED),
  };
  return new Promise((resolve, reject) => {
    const started = performance.timeOrigin + performance.now();
    const child = spawn(binary, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let buffered = '';
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${binary}: no page drawn within 60 s`));
    }, 60000);
    child.stdout.on('data', (chunk) => {
      buffered += chunk;
      const line = buffered.split('\n').find((text) => text.startsWith('ZEMO-E2E '));
      if (!line || !line.includes('"done"')) {
        return;
      }
      buffered = '';
      clearTimeout(timer);
      const report = JSON.parse(line.slice('ZEMO-E2E '.length));
      if (!report.ok) {
        child.kill('SIGKILL');
        reject(new Error(`${binary}: ${report.error}`));
        return;
      }
      const drawnMs = report.result.promptDrawnAt - started;
      setTimeout(() => {
        const kib = treeKiB(child.pid);
        child.once('exit', () => {
          rmSync(home, { recursive: true, force: true });
          resolve({ drawnMs, kib });
        });
        child.kill('SIGTERM');
      }, SETTLE_MS);
    });
    child.on('error', reject);
  });
}

try {
  const hostRuns = [];
  const baseRuns = [];
  for (let run = 0; run < runs; run += 1) {
    hostRuns.push(await startOnce(host, run));
    baseRuns.push(await startOnce(baseline, run));
  }
  const spread = (samples, field, unit) => {
    const values = samples.map((sample) => sample[field]);
    return `${Math.round(median(values))} ${unit} (${Math.round(Math.min(...values))}–${Math.round(Math.max(...values))})`;
  };
  const hostMs = median(hostRuns.map((sample) => sample.drawnMs));
  const baseMs = median(baseRuns.map((sample) => sample.drawnMs));
  const hostKiB = median(hostRuns.map((sample) => sample.kib));
  const baseKiB = median(baseRuns.map((sample) => sample.kib));
  const timeRatio = hostMs / baseMs;
  const memoryRatio = hostKiB / baseKiB;
  const verdict = (ratio) => (ratio <= 1.3 ? 'met' : 'MISSED');
  console.log(
    `medians of ${runs} runs, host and baseline in turns, each with a fresh data folder (lowest–highest run); ` +
      `memory: private pages (clean and dirty) of the process and its WebKit helpers, ${SETTLE_MS} ms after the page is drawn`,
  );
  console.log(
    `host:     ${spread(hostRuns, 'drawnMs', 'ms')} to the password prompt drawn, ${spread(hostRuns, 'kib', 'KiB')} private`,
  );
  console.log(
    `baseline: ${spread(baseRuns, 'drawnMs', 'ms')} to its page drawn, ${spread(baseRuns, 'kib', 'KiB')} private`,
  );
  console.log(
    `ratio of the medians: time ${timeRatio.toFixed(2)}×, memory ${memoryRatio.toFixed(2)}× ` +
      `(target ≤ 1.30× each: time ${verdict(timeRatio)}, memory ${verdict(memoryRatio)})`,
  );
} finally {
  rmSync(work, { recursive: true, force: true });
}
