// A password change over vaults of 100, 1,000 and 5,000 tokens with the real cryptography (600,002 rounds) and
// storage service: the time of the change alone, and the PBKDF2 derivations it spends, against the floor its reads
// and writes require. "warm": right after the unlock (the derivation cache knows the stored salts); "cold": the
// cache has emptied (it does 20 minutes after its last insertion), so every read derives again. In Node, without
// the page bridge. One round times every case once; medians of RUNS (default 5) rounds, with the lowest and
// highest run.
import { afterAll, bench, describe } from 'vitest';
import { keyDerivationCache } from '../crypto/index';
import { medianOf, roundOptions, roundsOf, spreadText } from '../utils/testing/benchRounds';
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

interface ChangeCase {
  count: number;
  cache: 'warm' | 'cold';
}

const vaults = new Map<number, Map<string, string>>();

async function measure({ count, cache }: ChangeCase): Promise<{ ms: number; pbkdf2: number }> {
  let files = vaults.get(count);
  if (!files) {
    files = await vaultOf(count);
    vaults.set(count, files);
  }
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
  return { ms: elapsed, pbkdf2: derivations - before };
}

const cases = SIZES.flatMap((count) => (['warm', 'cold'] as const).map((cache) => ({ count, cache })));
const changes = roundsOf(cases, measure);

afterAll(() => {
  const lines = [...changes.runs].map(
    ([{ count, cache }, runs]) =>
      `${String(count).padStart(5)} tokens, ${cache}: ${spreadText(runs.map((run) => run.ms))}, ` +
      `${medianOf(runs.map((run) => run.pbkdf2))} PBKDF2 derivations (floor ${FLOOR[cache]})`,
  );
  const runs = changes.runs.get(cases[0])!.length;
  console.log([`password change, medians of ${runs} runs (lowest–highest):`, ...lines].join('\n'));
});

describe('password change', () => {
  bench(`one round of ${SIZES.join(', ')} tokens, warm and cold cache`, changes.round, roundOptions());
});
