// A password change over vaults of 100, 1,000 and 5,000 tokens with the real cryptography (600,002 rounds) and
// storage service: the time of the change alone, and the PBKDF2 derivations it spends, against the floor its reads
// and writes require. "warm": right after the unlock (the derivation cache knows the stored salts); "cold": the
// cache has emptied (it does 20 minutes after its last insertion), so every read derives again.
import { afterAll, bench, describe } from 'vitest';
import { keyDerivationCache } from '../crypto/index';
import { generatedRecords } from '../tokens/testing/inMemoryTokens';
import { NEW_PASSWORD, OLD_PASSWORD, openPage } from './testing/changePage';

const SIZES = [100, 1000, 5000];
// Three encrypted keys (secrets, sync_config, encrypt): one derivation per key written and, when nothing is
// cached, one for the witness read (the vault and the synchronisation configuration come from memory).
const FLOOR = { warm: 3, cold: 3 + 1 };

let derivations = 0;
const subtle = crypto.subtle;
const deriveBits = subtle.deriveBits.bind(subtle);
subtle.deriveBits = ((...args: Parameters<SubtleCrypto['deriveBits']>) => {
  if ((args[0] as { name?: string }).name === 'PBKDF2') {
    derivations += 1;
  }
  return deriveBits(...args);
}) as SubtleCrypto['deriveBits'];

async function vaultOf(count: number): Promise<Map<string, string>> {
  const files = new Map<string, string>();
  const page = openPage(files);
  await page.unlock.unlockVault(OLD_PASSWORD, null);
  page.tokens.setTokensConfig(generatedRecords(count));
  if (!(await page.tokens.saveToStorage(false)).ok) {
    throw new Error('the benchmark vault was not stored');
  }
  page.syncConfig.update((config) => ({ ...config, enabled: true }));
  await page.syncConfig.save();
  page.close();
  return files;
}

const figures: string[] = [];

async function measure(count: number, cache: 'warm' | 'cold', files: Map<string, string>) {
  const page = openPage(new Map(files));
  await page.unlock.unlockVault(OLD_PASSWORD, null);
  if (cache === 'cold') {
    keyDerivationCache.clear();
  }
  const before = derivations;
  const started = performance.now();
  const outcome = await page.change.change(NEW_PASSWORD, '');
  const elapsed = performance.now() - started;
  page.close();
  if (!outcome.ok || page.tokens.getTokensCount() !== count) {
    throw new Error('the change failed');
  }
  figures.push(
    `${String(count).padStart(5)} tokens, ${cache}: ${elapsed.toFixed(0).padStart(6)} ms, ` +
      `${derivations - before} PBKDF2 derivations (floor ${FLOOR[cache]})`,
  );
}

afterAll(() => {
  console.log(['password change:', ...figures].join('\n'));
});

describe('password change', () => {
  for (const count of SIZES) {
    let files: Map<string, string> | undefined;
    for (const cache of ['warm', 'cold'] as const) {
      bench(
        `${count} tokens, ${cache} cache`,
        async () => {
          files ??= await vaultOf(count);
          await measure(count, cache, files);
        },
        { iterations: 1, warmupIterations: 0, time: 0 },
      );
    }
  }
});
