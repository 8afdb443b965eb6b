// @vitest-environment node
// One upload and one download of a vault through the signed client and the local test server, with the merge a
// device with unsent changes does: the cost of synchronisation beyond the key derivations and envelope
// cryptography (measured by the vault benchmarks). Target: under 250 ms for 1,000 tokens on this machine. In Node,
// without the page bridge. One round times every size once; medians of RUNS (default 5) rounds after one warm-up
// round, with the lowest and highest run.
import { writable } from 'svelte/store';
import { afterAll, bench, describe } from 'vitest';
import { appConfig } from '../config/appConfig';
import type { TokenSecret } from '../model/tokenRecord';
import { mergeTokenConfigs } from '../tokens/merge';
import { serializeState } from '../tokens/serializeState';
import { generatedRecords } from '../tokens/testing/inMemoryTokens';
import { newVaultDocument, type VaultDocument } from '../tokens/vaultDocument';
import { createSyncApiClient } from './syncApiClient';
import { roundOptions, roundsOf, spreadText, targetVerdict } from '../utils/testing/benchRounds';
import { syncConfigDefaults } from './syncConfig';
// @ts-expect-error: the test server is plain JavaScript without types.
import { makeAccessKey, startSyncServer } from '../../tests/sync-server/server.mjs';

const accessKey: string = makeAccessKey('bench1', 'user1');
const server = await startSyncServer({ keys: [accessKey] });
afterAll(() => server.close());

function vaultOf(count: number): VaultDocument {
  const records = generatedRecords(count).map((record) => {
    const { __decrypted, ...stored } = record;
    // An envelope of a realistic size stands in for the encrypted secret part.
    // Changed later than the local copies below, so that every record of the download wins its comparison.
    return {
      ...stored,
      cts: 1,
      mts: 2,
      __encrypted: JSON.stringify({ encryptedB64: 'x'.repeat(200), secret: __decrypted }),
    };
  });
  return { ...newVaultDocument(), modified_at: Date.now(), config: records as never };
}

function clientFor() {
  const syncConfig = writable({
    ...syncConfigDefaults(),
    enabled: true,
    clientId: 'c000001',
    isLocalStateDirty: true,
    serverToUse: 'prod' as const,
    __decrypted: { apiKey: accessKey, accountId: 'bench1', userId: 'user1', groupId: 'default' },
  });
  const client = createSyncApiClient({
    appConfig: { sync: { server: { prod: `${server.root}/?route=`, local: `${server.root}/?route=` } } },
    syncConfig,
    timeSkew: { add: () => undefined },
    preferences: writable({ userLanguage: '' }),
    serializeState: (vault: VaultDocument) => serializeState(vault),
  });
  return { client, syncConfig };
}

const SIZES = [100, 1000, 5000];
const TARGET_MS_AT_1000 = 250;

function transferOf(count: number) {
  const vault = vaultOf(count);
  // The local records as memory holds them: with their secret parts.
  const local = generatedRecords(count).map((record) => ({ ...record, cts: 1, mts: 1 }));
  const { client, syncConfig } = clientFor();
  return async (): Promise<number> => {
    const started = performance.now();
    const up = await client.syncUp(vault);
    if (!up || up.status !== 204) {
      throw new Error('upload failed');
    }
    syncConfig.update((config) => ({ ...config, lastSharedStateSid: '' }));
    const down = await client.syncDown();
    const state = down && (down.content as { state?: VaultDocument }).state;
    if (!state) {
      throw new Error('download failed');
    }
    // Opening the envelopes is the vault benchmarks' part: here each record gets its secret part back the way
    // decryption gives it, so that the merge compares every record instead of dropping them all unopened.
    const opened = state.config.map((record) => ({
      ...record,
      __decrypted: (JSON.parse(String(record.__encrypted)) as { secret: TokenSecret }).secret,
    }));
    const merged = mergeTokenConfigs(appConfig, opened, local);
    if (merged.modified !== count || merged.config.length !== count) {
      throw new Error('the merge did not compare the records');
    }
    return performance.now() - started;
  };
}

const transfers = new Map(SIZES.map((count) => [count, transferOf(count)]));
const transfer = roundsOf(SIZES, (count) => transfers.get(count)!(), 1);
afterAll(() => {
  const lines = [...transfer.runs].map(([count, times]) => {
    const verdict = count === 1000 ? ` (${targetVerdict(times, TARGET_MS_AT_1000)})` : '';
    return `${count} tokens: upload + download + merge ${spreadText(times)}${verdict}`;
  });
  const runs = transfer.runs.get(SIZES[0])!.length;
  console.log([`sync transfer, medians of ${runs} runs (lowest–highest):`, ...lines].join('\n'));
});

describe('sync transfer', () => {
  bench(
    `upload + download + merge, one round of ${SIZES.join(', ')} tokens`,
    transfer.round,
    roundOptions(1),
  );
});
