// A benchmark, not a test: the real front end in the end-to-end host (WebKitGTK) over vaults of 100, 1,000, 5,000
// and 10,000 brand-named tokens made by the application's own code. Each run is a fresh start on a fresh copy of
// the vault: unlock, the list's mount, refresh and search, one add, one rename and the web process's memory, each
// beside one PBKDF2 timed in the same page; then the export's first QR page and a change of password (test
// builds). Runs every size once per round; prints medians of RUNS rounds (default 5) with their spread, and the
// targets.
//   node bench_unlock.mjs <zemo_e2e_host> [runs]        (ZEMO_BENCH_SIZES=100,1000 for fewer sizes)
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  PASSWORD,
  PROBE,
  ROUNDS,
  SESSION_LIMIT_MS,
  benchSizes,
  makeVaults,
  medianRow,
  printFigures,
  writeDataFolder,
} from "../../../frontend/bench/support.mjs";
import { makeWorkspace, resultOf, runHost } from "./e2e_support.mjs";

const [host, runsArg = process.env.RUNS ?? "5"] = process.argv.slice(2);
const runs = Number(runsArg);
const sizes = benchSizes();

/** The figures of the last step a session reported before it was stopped. */
function lastPartial(stdout) {
  const reports = stdout
    .split("\n")
    .filter((line) => line.startsWith("ZEMO-E2E "))
    .map((line) => JSON.parse(line.slice("ZEMO-E2E ".length)))
    .filter((report) => report.partial);
  return reports.at(-1)?.result ?? null;
}

const workspace = makeWorkspace();
try {
  const driver = join(workspace.root, "bench-driver.js");
  writeFileSync(
    driver,
    `${PROBE}\n${readFileSync(join(import.meta.dirname, "bench_driver.js"), "utf8")}`,
  );
  const started = Date.now();
  const vaults = await makeVaults(sizes);
  console.log(
    `vaults made by the application's code in ${Date.now() - started} ms`,
  );
  // Round after round of every size, so that a machine that speeds up or slows down meanwhile weighs on every
  // size alike (and on the ratio between two sizes not at all).
  const samples = new Map(sizes.map((count) => [count, []]));
  for (let run = 0; run < runs; run += 1) {
    for (const count of sizes) {
      const dataDir = join(workspace.root, `data-${count}`);
      writeDataFolder(dataDir, vaults[count]);
      const hostRun = await runHost(host, workspace, {
        hostArgs: ["-d", dataDir],
        driver,
        driverArgs: { password: PASSWORD, rounds: ROUNDS },
        timeoutMs: SESSION_LIMIT_MS,
      });
      let result;
      if (hostRun.report?.ok && !hostRun.timedOut) {
        result = resultOf(hostRun);
      } else {
        // Cut short: what the steps that finished measured, the others missing, and why.
        const why = hostRun.report
          ? hostRun.report.error
          : `stopped after ${SESSION_LIMIT_MS / 60000} minutes`;
        const partial = lastPartial(hostRun.stdout);
        if (!partial) {
          resultOf(hostRun);
        }
        result = { ...partial, failed: partial.failed ?? why };
        console.log(`${count} tokens, run ${run + 1}: ${why}`);
      }
      samples.get(count).push({
        ...result,
        memoryWhat: "web process, proportional set size (PSS)",
      });
      console.log(
        `${count} tokens, run ${run + 1}: unlock ${Math.round(result.unlock)} ms, add ${Math.round(result.add)} ms, ` +
          `rename ${Math.round(result.rename)} ms (PBKDF2 ${Math.round(result.floor)} ms)` +
          (result.failed ? `; stopped early: ${result.failed}` : ""),
      );
    }
  }
  const rows = sizes.map((count) => medianRow(count, samples.get(count)));
  printFigures("desktop host (WebKitGTK)", rows);
} finally {
  workspace.remove();
}
