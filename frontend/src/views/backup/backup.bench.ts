// Backup export and import of vaults of 100, 1,000 and 5,000 tokens through the real storage service and
// cryptography (time and PBKDF2 runs, the derivation cache emptied first, as after a reload), and the QR pages
// of the export to Google Authenticator (time to the first page drawn: the pages planned, that page's link built
// and its code drawn). In Node, without the page bridge. One round times every size once; medians of RUNS
// (default 5) rounds, with the lowest and highest run.
import { afterAll, bench, describe } from 'vitest';
import { appConfig, OP_CREATED } from '../../config/appConfig';
import { keyDerivationCache } from '../../crypto/index';
import { createPageDrawer, planExportPages } from '../../migration/exportPages';
import { base32Encode } from '../../tokens/base32';
import { exportBackup, importBackup } from './backupActions';
import { medianOf, roundOptions, roundsOf, spreadText } from '../../utils/testing/benchRounds';
import { createBackupHarness } from './testing/backupHarness';

const PASSWORD = 'benchmark password 1';
const SIZES = [100, 1000, 5000];

let derivations = 0;
const subtle = crypto.subtle;
for (const name of ['deriveBits', 'deriveKey'] as const) {
  const original = subtle[name].bind(subtle) as (...args: unknown[]) => Promise<unknown>;
  (subtle as unknown as Record<string, unknown>)[name] = (...args: unknown[]) => {
    if ((args[0] as { name?: string }).name === 'PBKDF2') {
      derivations += 1;
    }
    return original(...args);
  };
}

function records(count: number) {
  return Array.from({ length: count }, (_, index) => {
    const record = appConfig.DEFAULT_TOKEN;
    return {
      ...record,
      id: crypto.randomUUID(),
      lastOp: OP_CREATED,
      cts: Date.now(),
      mts: Date.now(),
      __decrypted: {
        ...record.__decrypted!,
        name: `Account ${index} – service`,
        key: base32Encode(new TextEncoder().encode(`secret-number-${index}-pad`)),
      },
    };
  });
}

async function measured<T>(run: () => Promise<T>): Promise<{ ms: number; pbkdf2: number; value: T }> {
  keyDerivationCache.clear();
  const before = derivations;
  const start = performance.now();
  const value = await run();
  return { ms: performance.now() - start, pbkdf2: derivations - before, value };
}

interface RunFigures {
  exportMs: number;
  exportPbkdf2: number;
  fileKiB: number;
  importMs: number;
  importPbkdf2: number;
  pages: number;
  firstPageMs: number;
}

async function runOnce(size: number): Promise<RunFigures> {
  const source = await createBackupHarness(PASSWORD);
  source.tokens.setTokensConfig(records(size));
  await source.tokens.saveToStorage(false);
  const exported = await measured(() => exportBackup(source.services));
  const text = source.shared[0].textContent;

  const target = await createBackupHarness(PASSWORD);
  target.chooser.text = text;
  const imported = await measured(async () => {
    await importBackup(target.services);
    const confirmation = target.confirmations.at(-1)!;
    confirmation.onConfirmed!();
    while (target.toasts.length === 0) {
      await new Promise((resolve) => setTimeout(resolve, 5));
    }
  });
  if (target.tokens.getTokensCount() !== size) {
    throw new Error('import incomplete');
  }
  const pages = await measured(async () => {
    const plan = planExportPages(target.tokens.getTokens('name'));
    createPageDrawer(plan.linkOf)(0);
    return plan;
  });
  return {
    exportMs: exported.ms,
    exportPbkdf2: exported.pbkdf2,
    fileKiB: text.length / 1024,
    importMs: imported.ms,
    importPbkdf2: imported.pbkdf2,
    pages: pages.value.pages.length,
    firstPageMs: pages.ms,
  };
}

const backups = roundsOf(SIZES, runOnce);

afterAll(() => {
  const lines = [...backups.runs].map(([size, runs]) => {
    const of = (field: keyof RunFigures) => runs.map((run) => run[field]);
    return (
      `${size} tokens, medians of ${runs.length} runs (lowest–highest): export ${spreadText(of('exportMs'))} ` +
      `(${medianOf(of('exportPbkdf2'))} PBKDF2, file ${medianOf(of('fileKiB')).toFixed(0)} KiB); import ` +
      `${spreadText(of('importMs'))} (${medianOf(of('importPbkdf2'))} PBKDF2: read and save); QR pages ` +
      `${medianOf(of('pages'))}, the first shown after ${spreadText(of('firstPageMs'))}`
    );
  });
  console.log(lines.join('\n'));
});

describe('backups', () => {
  bench(`export and import, one round of ${SIZES.join(', ')} tokens`, backups.round, roundOptions());
});
