import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appConfig } from '../config/appConfig';
import { FileStorageDriver } from '../storage/fileStorageDriver';
import { StorageService } from '../storage/storageService';
import { FakeHost } from '../storage/testing/fakeHostBridge';
import { isFirstRun, readPresence } from './vaultPresence';

const FOLDER = '/home/user/.local/share/com.zemo.app/_zemo_storage_';
let host: FakeHost;

beforeEach(() => {
  host = new FakeHost();
  host.install();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  host.uninstall();
  vi.restoreAllMocks();
});

describe('what is stored, through the host file commands', () => {
  it.each([
    ['nothing', [], null, 'nothing', true],
    ['the witness', ['encrypt', 'secrets'], null, 'witness', false],
    ['a vault without its witness', ['secrets'], null, 'vaultOnly', false],
    ['a folder that cannot be searched', ['encrypt'], 'sealed', 'unknown', false],
    ['an existence test that fails', [], 'exists fails', 'unknown', false],
  ] as const)('%s', async (_name, keys, fault, presence, firstRun) => {
    const storage = new StorageService(new FileStorageDriver());
    await storage.init(appConfig.storageKeyPrefix);
    for (const key of keys) {
      host.put(`${FOLDER}/${key}.txt`, '{}');
    }
    if (fault === 'sealed') {
      host.sealedFolders.add(FOLDER);
    } else if (fault === 'exists fails') {
      host.failing.set('files.exists', `failed to check path: ${FOLDER}/encrypt.txt with error: I/O error`);
    }
    const found = await readPresence(storage, appConfig);
    expect(found).toBe(presence);
    expect(isFirstRun(found)).toBe(firstRun);
  });
});
