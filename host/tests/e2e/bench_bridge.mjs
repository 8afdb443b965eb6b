// A benchmark, not a test: 10 MB data files through the real page bridge of the end-to-end host (WebKitGTK), from
// the page's text to the file and back, with the disk's own speed for the same file beside them. Each session
// writes RUNS times the app's way (in parts, committed durably) and RUNS times in one request as before, each write
// read back, all interleaved; SESSIONS fresh starts. Prints medians with their spread.
//   node bench_bridge.mjs <zemo_e2e_host> [runs] [sessions]
import { readFileSync, writeFileSync } from "node:fs";
import { availableParallelism, loadavg } from "node:os";
import { join } from "node:path";
import { makeWorkspace, resultOf, runHost } from "./e2e_support.mjs";
import { median } from "../../../frontend/bench/support.mjs";

const [
  host,
  runsArg = process.env.RUNS ?? "7",
  sessionsArg = process.env.SESSIONS ?? "2",
] = process.argv.slice(2);
const runs = Number(runsArg);
const sessions = Number(sessionsArg);
const BYTES = 10_000_000;
const TARGET_MB_S = 200;

const spread = (values) =>
  `${Math.round(Math.min(...values))}–${Math.round(Math.max(...values))} ms`;
const rate = (bytes, ms) => bytes / 1e6 / (ms / 1000);

/**
 * "median ms (spread), MB/s, processor ms" of a list of { ms, pageMs, cpu } runs, and the same without the page's
 * own UTF-8 step (`what`), which the storage driver does before a write and after a read.
 */
function figures(bytes, runs, what) {
  const wall = runs.map((run) => run.ms);
  const cpu = runs.map((run) => run.cpu);
  const page = runs.map((run) => run.pageMs);
  const bridge = runs.map((run) => run.ms - run.pageMs);
  const ms = median(wall);
  return {
    mbS: rate(bytes, ms),
    text:
      `${Math.round(ms)} ms (${spread(wall)}), ${rate(bytes, ms).toFixed(0)} MB/s; ` +
      `processor time of the host and its WebKit processes ${Math.round(median(cpu))} ms (${spread(cpu)})`,
    parts:
      `of which the page's ${what} ${Math.round(median(page))} ms (${spread(page)}); ` +
      `the bridge and the file without it ${Math.round(median(bridge))} ms (${spread(bridge)}), ` +
      `${rate(bytes, median(bridge)).toFixed(0)} MB/s`,
  };
}

/** The same file written and read by this process: what the disk and the file system give. */
function diskMs(path, text) {
  const writeStart = performance.now();
  writeFileSync(path, text);
  const write = performance.now() - writeStart;
  const readStart = performance.now();
  readFileSync(path, "utf8");
  return { write, read: performance.now() - readStart };
}

const workspace = makeWorkspace();
try {
  const driver = join(import.meta.dirname, "bench_bridge_driver.js");
  const dataDir = join(workspace.root, "data");
  const writes = [];
  const wholeWrites = [];
  const reads = [];
  let bytes = 0;
  for (let session = 0; session < sessions; session += 1) {
    const result = resultOf(
      await runHost(host, workspace, {
        hostArgs: ["-d", dataDir],
        driver,
        driverArgs: { bytes: BYTES, runs },
        timeoutMs: 300000,
      }),
    );
    bytes = result.bytes;
    writes.push(...result.writes);
    wholeWrites.push(...result.wholeWrites);
    reads.push(...result.reads);
    const list = (runs) => runs.map((run) => Math.round(run.ms)).join(", ");
    console.log(
      `session ${session + 1}: writes in parts ${list(result.writes)} ms; in one request ${list(result.wholeWrites)} ms; ` +
        `reads ${list(result.reads)} ms`,
    );
  }
  const text = "x".repeat(bytes);
  const disk = Array.from({ length: 5 }, () =>
    diskMs(join(workspace.root, "disk-bench.txt"), text),
  );
  const verdict = (mbS) =>
    `target ≥ ${TARGET_MB_S} MB/s: ${mbS >= TARGET_MB_S ? "met" : "MISSED"}`;
  const write = figures(bytes, writes, "encoding and sending, until the commit was sent");
  const whole = figures(bytes, wholeWrites, "UTF-8 encoding");
  const msOf = (key) => {
    const values = writes.map((run) => run[key]);
    return `${Math.round(median(values))} ms (${spread(values)})`;
  };
  const read = figures(bytes, reads, "UTF-8 decoding");
  console.log(
    `\n== page bridge, desktop host (WebKitGTK): a ${(bytes / 1e6).toFixed(1)} MB data file`,
  );
  console.log(
    `medians of ${writes.length} runs each (${sessions} sessions of ${runs}, write and read interleaved); ` +
      `load average at the end ${loadavg()[0].toFixed(1)} on ${availableParallelism()} processors`,
  );
  console.log(
    `  page text → file, the app's writeTextFile in ${writes[0].parts} parts, durable at the end: ` +
      `${write.text} (${verdict(write.mbS)})`,
  );
  console.log(`    ${write.parts}`);
  console.log(
    `    the page's UTF-8 encoding of the parts alone (timed apart) ${msOf("encodeMs")}; ` +
      `last part answered at ${msOf("lastPartMs")}; the commit (the last parts landing, sync, rename, ` +
      `folder sync and its answer) ${msOf("commitMs")}`,
  );
  console.log(`  page text → file in one request, as before: ${whole.text} (${verdict(whole.mbS)})`);
  console.log(`    ${whole.parts}`);
  console.log(`  file → page text: ${read.text} (${verdict(read.mbS)})`);
  console.log(`    ${read.parts}`);
  console.log(
    `  the disk from Node, same size: write ${Math.round(median(disk.map((d) => d.write)))} ms, ` +
      `read ${Math.round(median(disk.map((d) => d.read)))} ms`,
  );
} finally {
  workspace.remove();
}
