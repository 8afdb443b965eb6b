// Backup export and import of vaults of 100, 1,000 and 5,000 tokens through the real storage service and
// cryptography (time and PBKDF2 runs, the derivation cache emptied first, as after a reload), and the QR pages
// of the export to Google Authenticator (time to the first page drawn: the pages planned and that one code).
import { afterAll, bench, describe } from 'vitest';
import { appConfig, OP_CREATED } from '../../config/appConfig';
import { keyDerivationCache } from '../../crypto/index';
import { createPageDrawer, planExportPages } from '../../migration/exportPages';
import { base32Encode } from '../../tokens/base32';
import { exportBackup, importBackup } from './backupActions';
import { createBackupHarness } from './testing/backupHarness';

const PASSWORD = 'benchmark password 1';
const SIZES = [100, 1000, 5000];
// One line per size: the last run's.
const figures = new Map<number, string>();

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

afterAll(() => {
  console.log([...figures.values()].join('\n'));
});

describe('backups', () => {
  for (const size of SIZES) {
    bench(
      `export and import of ${size} tokens`,
      async () => {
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
        figures.set(
          size,
          `${size} tokens: export ${exported.ms.toFixed(0)} ms (${exported.pbkdf2} PBKDF2, file ` +
            `${(text.length / 1024).toFixed(0)} KiB); import ${imported.ms.toFixed(0)} ms (${imported.pbkdf2} ` +
            `PBKDF2: read and save); QR pages ${pages.value.pages.length}, the first shown after ${pages.ms.toFixed(0)} ms`,
        );
      },
      { iterations: 1, warmupIterations: 0, time: 0 },
    );
  }
});
