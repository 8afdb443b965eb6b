import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FileStorageDriver } from './fileStorageDriver';
import { UnreadableKeyError } from './storageDriver';
import { FakeHost } from './testing/fakeHostBridge';

const DEFAULT_DIR = '/home/user/.local/share/com.zemo.app';
const FOLDER = `${DEFAULT_DIR}/_zemo_storage_`;

let host: FakeHost;

function useHost(next: FakeHost): FakeHost {
  host.uninstall();
  host = next;
  host.install();
  return host;
}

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

async function readyDriver(): Promise<FileStorageDriver> {
  const driver = new FileStorageDriver();
  await driver.init('_zemo_storage_');
  host.calls.length = 0;
  return driver;
}

describe('FileStorageDriver.init', () => {
  it('uses the application-data folder when no data folder is given', async () => {
    const driver = new FileStorageDriver();
    await driver.init('_zemo_storage_');
    expect(host.calls).toEqual([
      { command: 'commandLine.getMatches', args: {} },
      { command: 'paths.resolveDirectory', args: { directory: 14 } },
      { command: 'paths.join', args: { paths: [DEFAULT_DIR, '_zemo_storage_'] } },
      { command: 'files.createDirectory', args: { path: FOLDER, options: { recursive: true } } },
    ]);
    expect(driver.info()).toEqual({ dataDir: DEFAULT_DIR });
    expect(console.log).toHaveBeenCalledWith('Using default data dir', DEFAULT_DIR);
  });

  it('uses the data-dir option without asking for the default folder', async () => {
    useHost(
      new FakeHost({
        matches: { args: { 'data-dir': { value: '/tmp/q', occurrences: 1 } }, subcommand: null },
      }),
    );
    const driver = new FileStorageDriver();
    await driver.init('_zemo_storage_');
    expect(host.commands()).toEqual(['commandLine.getMatches', 'paths.join', 'files.createDirectory']);
    expect(driver.info()).toEqual({ dataDir: '/tmp/q' });
    expect(console.log).toHaveBeenCalledWith('Using custom data dir', '/tmp/q');
  });

  it('logs refused arguments and falls back to the default folder', async () => {
    useHost(new FakeHost({ matchesError: 'failed to parse arguments: --data-dir: option given twice' }));
    const driver = new FileStorageDriver();
    await driver.init('_zemo_storage_');
    expect(console.error).toHaveBeenCalledWith('failed to parse arguments: --data-dir: option given twice');
    expect(driver.info()).toEqual({ dataDir: DEFAULT_DIR });
  });
});

describe('FileStorageDriver reads and writes', () => {
  it('writes one compact JSON file per key with append off', async () => {
    const driver = await readyDriver();
    await driver.setKey('sync_config', { a: 1, b: [true, null], c: 'é' });
    expect(host.calls).toEqual([
      { command: 'paths.join', args: { paths: [DEFAULT_DIR, '_zemo_storage_', 'sync_config.txt'] } },
      {
        command: 'files.writeTextFile',
        args: new TextEncoder().encode('{"a":1,"b":[true,null],"c":"é"}'),
        headers: { path: encodeURIComponent(`${FOLDER}/sync_config.txt`), options: '{"append":false}' },
      },
    ]);
    expect(host.text(`${FOLDER}/sync_config.txt`)).toBe('{"a":1,"b":[true,null],"c":"é"}');
  });

  it.each([
    ['no file', undefined],
    ['an empty file', ''],
    ['null', 'null'],
    ['false', 'false'],
    ['0', '0'],
  ])('reads %s as absent', async (_name, content) => {
    const driver = await readyDriver();
    if (content !== undefined) {
      host.put(`${FOLDER}/secrets.txt`, content);
    }
    await expect(driver.getKey('secrets', 'fallback')).resolves.toBe('fallback');
  });

  it.each([
    ['broken JSON', '{'],
    ['text that is not JSON', 'secrets'],
    ['bytes that are not UTF-8', new Uint8Array([0x7b, 0xff, 0xfe, 0x7d])],
    ['10 MB of garbage', `{"config":[${'x'.repeat(10 * 1024 * 1024)}`],
  ])('reports %s as unreadable, never as the default', async (_name, content) => {
    const driver = await readyDriver();
    host.put(`${FOLDER}/secrets.txt`, content);
    await expect(driver.getKey('secrets', 'fallback')).rejects.toBeInstanceOf(UnreadableKeyError);
  });

  it('reports a file that exists but cannot be read as unreadable', async () => {
    const driver = await readyDriver();
    host.unreadable.add(`${FOLDER}/secrets.txt`);
    await expect(driver.getKey('secrets', null)).rejects.toBeInstanceOf(UnreadableKeyError);
    expect(host.commands()).toEqual(['paths.join', 'files.readTextFile', 'files.exists']);
  });

  it('asks the host for the path of a key once, and again after the folder is set up anew', async () => {
    const driver = await readyDriver();
    await driver.setKey('secrets', { n: 1 });
    await driver.getKey('secrets');
    await driver.hasKey('secrets');
    expect(host.commands()).toEqual([
      'paths.join',
      'files.writeTextFile',
      'files.readTextFile',
      'files.exists',
    ]);
    useHost(new FakeHost());
    await driver.init('_zemo_other_');
    await driver.setKey('secrets', { n: 2 });
    expect(host.text(`${DEFAULT_DIR}/_zemo_other_/secrets.txt`)).toBe('{"n":2}');
  });

  it('reads a stored value back', async () => {
    const driver = await readyDriver();
    await driver.setKey('encrypt', { __encrypted: 'x' });
    await expect(driver.getKey('encrypt')).resolves.toEqual({ __encrypted: 'x' });
  });

  it.each(['../secrets', 'Secrets', 'a/b', '', 'a.txt', 'x\u0000'])(
    'refuses the key %j before any host call',
    async (key) => {
      const driver = await readyDriver();
      await expect(driver.setKey(key, {})).rejects.toThrow('Invalid storage key');
      await expect(driver.getKey(key)).rejects.toThrow('Invalid storage key');
      expect(host.calls).toEqual([]);
    },
  );

  it('copies a file as its bytes: one read and one write, the text neither parsed nor written anew', async () => {
    const driver = await readyDriver();
    // Spacing and member order as stored, which a parse and serialisation would not keep.
    const stored = '{ "b": 1,\n  "a": "é" }';
    host.put(`${FOLDER}/secrets.txt`, stored);
    const parse = vi.spyOn(JSON, 'parse');
    await driver.copyKey('secrets', 'bkp_wab12cd34ef_secrets');
    expect(parse).not.toHaveBeenCalled();
    expect(host.text(`${FOLDER}/bkp_wab12cd34ef_secrets.txt`)).toBe(stored);
    expect(host.commands().filter((command) => command !== 'paths.join')).toEqual([
      'files.readTextFile',
      'files.writeTextFile',
    ]);
  });

  it.each([
    ['no file', undefined, 'Copy: key not found'],
    ['null', ' null ', 'Copy: key not found'],
    ['0', '0', 'Copy: key not found'],
    ['broken JSON that is not an object', 'nul', 'Unreadable storage key'],
    ['bytes that are not UTF-8', new Uint8Array([0x7b, 0xff, 0x7d]), 'Unreadable storage key'],
  ])('copies nothing from %s', async (_name, content, failure) => {
    const driver = await readyDriver();
    if (content !== undefined) {
      host.put(`${FOLDER}/secrets.txt`, content);
    }
    await expect(driver.copyKey('secrets', 'bkp_wab12cd34ef_secrets')).rejects.toThrow(failure);
    expect(host.files.has(`${FOLDER}/bkp_wab12cd34ef_secrets.txt`)).toBe(false);
  });

  it('removes a key and the whole folder', async () => {
    const driver = await readyDriver();
    await driver.setKey('secrets', {});
    await driver.removeKey('secrets');
    expect(host.calls.at(-1)).toEqual({ command: 'files.remove', args: { path: `${FOLDER}/secrets.txt` } });
    await driver.setKey('encrypt', {});
    await driver.clear();
    expect(host.calls.filter((call) => call.command === 'files.remove').at(-1)).toEqual({
      command: 'files.remove',
      args: { path: FOLDER, options: { recursive: true } },
    });
    await expect(driver.hasKey('encrypt')).resolves.toBe(false);
  });

  it.each([
    ['a folder already gone', () => host.folders.delete(FOLDER), null],
    ['a refused removal', () => host.failing.set('files.remove', 'failed to remove: busy'), 'busy'],
    ['a folder that cannot be told gone', () => host.sealedFolders.add(DEFAULT_DIR), 'Permission denied'],
  ])('clear after %s answers only once the folder is known to be gone', async (_case, arrange, failure) => {
    const driver = await readyDriver();
    await driver.setKey('secrets', {});
    arrange();
    const cleared = driver.clear();
    if (failure === null) {
      await expect(cleared).resolves.toBeUndefined();
      expect(host.commands()).not.toContain('files.remove');
    } else {
      await expect(cleared).rejects.toThrow(failure);
    }
  });
});
