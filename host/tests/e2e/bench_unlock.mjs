// Unlock benchmark in the end-to-end host: a vault of COUNT tokens made through the page, then RUNS fresh host
// starts that each time the unlock from submitting the password to the first card drawn, and count PBKDF2 runs.
//   node bench_unlock.mjs <zemo_e2e_host> [count] [runs]
import { randomBytes } from 'node:crypto';
import { join } from 'node:path';
import { makeWorkspace, resultOf, runHost } from './e2e_support.mjs';

const [host, count = '100', runs = '3'] = process.argv.slice(2);
const tokens = Number(count);
const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
const keys = Array.from({ length: tokens }, () =>
  [...randomBytes(16)].map((byte) => alphabet[byte % 32]).join(''),
);

const workspace = makeWorkspace();
try {
  const dataDir = join(workspace.root, 'data');
  const started = Date.now();
  const created = resultOf(
    await runHost(host, workspace, {
      hostArgs: ['-d', dataDir],
      driverArgs: { scenario: 'bench', phase: 'create', count: tokens, keys },
      timeoutMs: 600000,
    }),
  );
  console.log(
    `vault of ${tokens} tokens made through the page in ${Date.now() - started} ms (${created.cards} cards drawn)`,
  );
  const samples = [];
  for (let run = 0; run < Number(runs); run += 1) {
    const result = resultOf(
      await runHost(host, workspace, {
        hostArgs: ['-d', dataDir],
        driverArgs: { scenario: 'bench', phase: 'unlock' },
      }),
    );
    samples.push(result);
    console.log(
      `run ${run + 1}: unlock ${result.unlockMs} ms, ${result.pbkdf2} PBKDF2 derivations (${result.pbkdf2BeforeSubmit} before the submit)`,
    );
  }
  const times = samples.map((sample) => sample.unlockMs).sort((a, b) => a - b);
  console.log(
    `unlock with ${tokens} tokens: median ${times[Math.floor(times.length / 2)]} ms (min ${times[0]}, max ${times.at(-1)}), ` +
      `PBKDF2 derivations per unlock: ${[...new Set(samples.map((sample) => sample.pbkdf2))].join(', ')}`,
  );
} finally {
  workspace.remove();
}
