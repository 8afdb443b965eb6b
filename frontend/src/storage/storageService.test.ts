import { get, writable } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FileStorageDriver } from './fileStorageDriver';
import type { StorageResult } from './storageResult';
import { StorageService } from './storageService';
import { defaultVaultCrypto } from './fieldCipher';
import { FakeHost } from './testing/fakeHostBridge';
import { createVaultLock } from '../session/vaultLock';

const FOLDER = '/home/user/.local/share/com.zemo.app/_zemo_storage_';
const PASSWORD = new TextEncoder().encode('correct horse battery');
const TOKEN_KEY = 'JBSWY3DPEHPK3PXP';

let host: FakeHost;
let user: ReturnType<typeof writable<{ password: Uint8Array | string | null }>>;

function vault() {
  return {
    format: 4,
    modified_at: 1700000000000,
    config: [
      {
        id: 'a1b2c3d4-0000-4000-8000-000000000001',
        token: '',
        usage: 0,
        ordering: 0,
        pinned: false,
        color: '',
        lastOp: 1,
        cts: 1700000000000,
        mts: 1700000000000,
        __decrypted: { name: 'Mail Account', key: TOKEN_KEY, group: 'default', icon: '', iconName: '' },
      },
      {
        id: 'a1b2c3d4-0000-4000-8000-000000000002',
        token: '',
        usage: 0,
        ordering: 1,
        pinned: true,
        color: '',
        lastOp: 1,
        cts: 1700000000001,
        mts: 1700000000001,
        __decrypted: {
          name: 'Bank Login',
          key: 'GEZDGNBVGY3TQOJQ',
          group: 'default',
          icon: '',
          iconName: '',
        },
      },
    ],
    pwdChangeSig: 'sig',
    prevPwdChangeSig: '',
    __decrypted: { pwdChangeToken: new Uint8Array(12).fill(7), pwdChangeSecret: new Uint8Array(12).fill(9) },
  };
}

function fileText(key: string): string {
  return host.text(`${FOLDER}/${key}.txt`) ?? '';
}

/** The value of a read that must succeed. */
async function value<T>(read: Promise<StorageResult<T>>): Promise<T> {
  const result = await read;
  if (!result.ok) {
    throw new Error(`read failed: ${result.reason}`);
  }
  return result.value;
}

async function newService(): Promise<StorageService> {
  const service = new StorageService(new FileStorageDriver());
  service.setUserStore(user);
  await service.init('_zemo_storage_');
  host.calls.length = 0;
  return service;
}

beforeEach(() => {
  host = new FakeHost();
  host.install();
  user = writable<{ password: Uint8Array | string | null }>({ password: PASSWORD });
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  host.uninstall();
  vi.restoreAllMocks();
});

describe('stored form', () => {
  it('writes the vault in two host calls, members in order, no secret in clear', async () => {
    const service = await newService();
    await expect(service.setKey('secrets', vault())).resolves.toEqual({ ok: true, value: undefined });
    expect(host.commands()).toEqual(['paths.join', 'files.writeTextFile']);

    const text = fileText('secrets');
    expect(text).not.toMatch(/\n/);
    for (const secret of [
      TOKEN_KEY,
      'GEZDGNBVGY3TQOJQ',
      'Mail Account',
      'Bank Login',
      '__decrypted',
      'pwdChangeToken',
    ]) {
      expect(text).not.toContain(secret);
    }
    const stored = JSON.parse(text);
    expect(Object.keys(stored)).toEqual([
      'format',
      'modified_at',
      'config',
      'pwdChangeSig',
      'prevPwdChangeSig',
      '__encryptionConfig',
      '__encrypted',
    ]);
    expect(Object.keys(stored.config[0])).toEqual([
      'id',
      'token',
      'usage',
      'ordering',
      'pinned',
      'color',
      'lastOp',
      'cts',
      'mts',
      '__encrypted',
    ]);
    const config = stored.__encryptionConfig;
    expect(Object.keys(config)).toEqual([
      'passwordSalt',
      'passwordStretchSalt',
      'userStretchedIv',
      'userStretchedKey',
      'encryptionKey',
      'encryptionIv',
      'encryptedEncryptionKey',
      'format',
    ]);
    expect(Object.keys(config.passwordSalt)).toEqual([...Array(16).keys()].map(String));
    expect(config.userStretchedKey).toEqual({});
    expect(config.encryptionKey).toEqual({});
    expect(config.format).toBe(4);

    const envelopes = [
      stored.__encrypted,
      ...stored.config.map((record: { __encrypted: string }) => record.__encrypted),
    ];
    const ivs = envelopes.map((envelope) => {
      const parsed = JSON.parse(envelope);
      expect(Object.keys(parsed)).toEqual(['encryptedB64', 'encryptionConfig']);
      expect(Object.keys(parsed.encryptionConfig)).toEqual([
        'encryptedEncryptionKey',
        'encryptionIv',
        'passwordSalt',
        'passwordStretchSalt',
        'userStretchedIv',
        'format',
      ]);
      expect(parsed.encryptionConfig.encryptedEncryptionKey).toBe(config.encryptedEncryptionKey);
      return parsed.encryptionConfig.encryptionIv.join(',');
    });
    expect(new Set(ivs).size).toBe(3);
    expect(ivs[0]).toBe(Object.values(config.encryptionIv).join(','));
  });

  it('writes the witness record as its configuration and envelope only', async () => {
    const service = await newService();
    await service.setKey('encrypt', { __decrypted: { witness: 'ZemoWitnessOk' } });
    expect(Object.keys(JSON.parse(fileText('encrypt')))).toEqual(['__encryptionConfig', '__encrypted']);
    expect(fileText('encrypt')).not.toContain('ZemoWitnessOk');
  });

  it('reads the vault back with the secret parts restored beside their envelopes', async () => {
    const service = await newService();
    await service.setKey('secrets', vault());
    const read = (await value(service.getKey('secrets'))) as ReturnType<typeof vault> &
      Record<string, unknown>;
    expect(get(service)).toBe('ready');
    expect(read.config[0].__decrypted).toEqual(vault().config[0].__decrypted);
    expect(read.config[1].__decrypted.key).toBe('GEZDGNBVGY3TQOJQ');
    expect(read.__decrypted.pwdChangeToken).toEqual(
      Object.fromEntries([...Array(12).keys()].map((i) => [i, 7])),
    );
    expect(typeof read.__encrypted).toBe('string');
    expect(Object.keys(read.__encryptionConfig as object)[0]).toBe('passwordSalt');
  });

  it('spends one PBKDF2 on an encrypted write and none on reading it back', async () => {
    const service = await newService();
    const deriveBits = vi.spyOn(crypto.subtle, 'deriveBits');
    const pbkdf2 = () =>
      deriveBits.mock.calls.filter(([algorithm]) => (algorithm as Algorithm).name === 'PBKDF2').length;
    await service.setKey('secrets', vault());
    expect(pbkdf2()).toBe(1);
    await service.getKey('secrets');
    expect(pbkdf2()).toBe(1);
  });

  it('re-encrypts a read form in place under fresh salts', async () => {
    const service = await newService();
    await service.setKey('secrets', vault());
    const first = JSON.parse(fileText('secrets'));
    await service.setKey('secrets', await value(service.getKey('secrets')));
    const second = JSON.parse(fileText('secrets'));
    expect(Object.keys(second)).toEqual(Object.keys(first));
    expect(second.__encryptionConfig.passwordSalt).not.toEqual(first.__encryptionConfig.passwordSalt);
    expect(fileText('secrets')).not.toContain(TOKEN_KEY);
  });

  it('stores a value exactly as given with encryption off, and returns the stored form with decryption off', async () => {
    const service = await newService();
    const record = { passwordHint: 'the usual', __decrypted: { x: 1 } };
    await service.setKey('user_config', record, false);
    expect(fileText('user_config')).toBe(JSON.stringify(record));
    await service.setKey('secrets', vault());
    const raw = (await value(service.getKey('secrets', null, true, false))) as Record<string, unknown>;
    expect(raw).toEqual(JSON.parse(fileText('secrets')));
    expect(raw).not.toHaveProperty('__decrypted');
  });

  it.each(['work_wab12cd34ef_secrets', 'bkp_wab12cd34ef_secrets'])(
    'encrypts the token records of the copy %s without a map key',
    async (key) => {
      const service = await newService();
      await service.setKey(key, vault());
      expect(fileText(key)).not.toContain(TOKEN_KEY);
      expect(fileText(key)).not.toContain('__decrypted');
      const read = (await value(service.getKey(key))) as ReturnType<typeof vault>;
      expect(read.config[0].__decrypted.key).toBe(TOKEN_KEY);
    },
  );
});

describe('absent and unreadable', () => {
  it.each([
    ['no file', undefined],
    ['an empty file', ''],
    ['null', 'null'],
  ])('%s reads as the default with status "ready"', async (_name, content) => {
    const service = await newService();
    if (content !== undefined) {
      host.put(`${FOLDER}/secrets.txt`, content);
    }
    await expect(service.getKey('secrets', 'default')).resolves.toEqual({ ok: true, value: 'default' });
    expect(get(service)).toBe('ready');
  });

  it.each([
    ['broken JSON', '{'],
    ['binary', new Uint8Array([0, 0xff, 0x80, 1])],
    ['a damaged envelope', '{"__encryptionConfig":{},"__encrypted":"{\\"encryptedB64\\":\\"AAAA\\"}"}'],
  ])('%s reads as a failure with status "error"', async (_name, content) => {
    const service = await newService();
    host.put(`${FOLDER}/secrets.txt`, content);
    const result = await service.getKey('secrets', 'default');
    expect(result).toMatchObject({ ok: false, operation: 'getKey', key: 'secrets' });
    expect(get(service)).toBe('error');
    expect(console.error).toHaveBeenCalledWith('Storage: getKey error', 'secrets', expect.any(String));
  });

  it('reads a value written under another password as a failure', async () => {
    const service = await newService();
    await service.setKey('encrypt', { __decrypted: { witness: 'ZemoWitnessOk' } });
    user.set({ password: new TextEncoder().encode('a different password') });
    expect((await service.getKey('encrypt', null)).ok).toBe(false);
    expect(get(service)).toBe('error');
    expect(console.error).toHaveBeenCalledWith('Failed to decrypt encryptionkey,raw data');
  });

  it('reads a value in an encryption format this version cannot read as a failure that says so', async () => {
    const service = await newService();
    await service.setKey('encrypt', { __decrypted: { witness: 'ZemoWitnessOk' } });
    const stored = JSON.parse(fileText('encrypt'));
    const envelope = JSON.parse(stored.__encrypted);
    envelope.encryptionConfig.format = 5;
    host.put(`${FOLDER}/encrypt.txt`, JSON.stringify({ ...stored, __encrypted: JSON.stringify(envelope) }));
    expect(await service.getKey('encrypt', null)).toMatchObject({
      ok: false,
      textKey: 'io.encryptionFormatError',
    });
    // Other failures carry no text of their own.
    host.put(
      `${FOLDER}/encrypt.txt`,
      '{"__encryptionConfig":{},"__encrypted":"{\\"encryptedB64\\":\\"AAAA\\"}"}',
    );
    expect(await service.getKey('encrypt', null)).not.toHaveProperty('textKey');
  });

  it('never logs the content of an unreadable file', async () => {
    const service = await newService();
    host.put(`${FOLDER}/user_config.txt`, `{"password":"${TOKEN_KEY}"`);
    await service.getKey('user_config', null, true, false);
    const logged = JSON.stringify(vi.mocked(console.error).mock.calls);
    expect(logged).not.toContain(TOKEN_KEY);
  });
});

describe('locked vault', () => {
  it.each([null, '', new Uint8Array()])(
    'refuses an encrypted write with password %j without a host call',
    async (password) => {
      const service = await newService();
      user.set({ password });
      await expect(service.setKey('secrets', vault())).resolves.toMatchObject({ ok: false });
      expect(get(service)).toBe('error');
      expect(host.calls).toEqual([]);
    },
  );

  it('reads an encrypted value as a failure', async () => {
    const service = await newService();
    await service.setKey('secrets', vault());
    user.set({ password: '' });
    expect((await service.getKey('secrets')).ok).toBe(false);
    expect(get(service)).toBe('error');
  });
});

describe('write order', () => {
  it('lands writes of one key in call order even when the first is slowest', async () => {
    const service = await newService();
    host.writeDelays = [60, 0, 0];
    const results = await Promise.all([
      service.setKey('sync_config', { n: 1 }, false),
      service.setKey('sync_config', { n: 2 }, false),
      service.setKey('sync_config', { n: 3 }, false),
    ]);
    expect(results.map((result) => result.ok)).toEqual([true, true, true]);
    expect(fileText('sync_config')).toBe('{"n":3}');
    const written = host.calls
      .filter((call) => call.command === 'files.writeTextFile')
      .map((call) => new TextDecoder().decode(call.args as Uint8Array));
    expect(written).toEqual(['{"n":1}', '{"n":2}', '{"n":3}']);
  });

  it('keeps the order of encrypted writes and takes the value as it was at the call', async () => {
    const service = await newService();
    const first = vault();
    const second = vault();
    second.modified_at = 2;
    const writes = [service.setKey('secrets', first), service.setKey('secrets', second)];
    first.modified_at = 999;
    await Promise.all(writes);
    const read = (await value(service.getKey('secrets'))) as ReturnType<typeof vault>;
    expect(read.modified_at).toBe(2);
  });
  it('lets a clear wait for earlier writes and hold back later ones', async () => {
    const service = await newService();
    host.writeDelays = [40, 0];
    const steps = [
      service.setKey('sync_config', { n: 1 }, false),
      service.clear(),
      service.setKey('user_config', { n: 2 }, false),
    ];
    await Promise.all(steps);
    expect(host.commands().filter((command) => !['paths.join', 'files.exists'].includes(command))).toEqual([
      'files.writeTextFile',
      'files.remove',
      'files.writeTextFile',
    ]);
    expect(fileText('sync_config')).toBe('');
    expect(fileText('user_config')).toBe('{"n":2}');
  });
});

const fileReads = () => host.commands().filter((command) => command === 'files.readTextFile').length;
const names = (read: unknown) =>
  (read as ReturnType<typeof vault>).config.map((record) => record.__decrypted?.name);
const both = ['Mail Account', 'Bank Login'];
const secondOnly = () => ({ ...vault(), config: [vault().config[1]] });
const lock = createVaultLock();

/** A service over a stored vault of both records, beside a backup holding the second one. */
async function serviceWithVault(): Promise<StorageService> {
  const service = new StorageService(new FileStorageDriver(), undefined, lock);
  service.setUserStore(user);
  await service.init('_zemo_storage_');
  await service.setKey('secrets', vault());
  await service.setKey('bkp_wab12cd34ef_secrets', secondOnly());
  host.calls.length = 0;
  return service;
}

// What changes the stored vault (or may have), and the names it holds afterwards: null when it is gone.
const VAULT_CHANGES = [
  ['a write', (service: StorageService) => service.setKey('secrets', { ...vault(), config: [] }), []],
  [
    'a stored text written',
    async (service: StorageService) =>
      service.setStoredText('secrets', JSON.stringify(await service.encryptFields('secrets', secondOnly()))),
    ['Bank Login'],
  ],
  ['a removal', (service: StorageService) => service.removeKey('secrets'), null],
  [
    'a copy onto it',
    (service: StorageService) => service.copyKey('bkp_wab12cd34ef_secrets', 'secrets'),
    ['Bank Login'],
  ],
  [
    'a move away and back',
    async (service: StorageService) => {
      await service.moveKey('secrets', 'work_wab12cd34ef_secrets');
      return service.moveKey('work_wab12cd34ef_secrets', 'secrets');
    },
    both,
  ],
  ['a clear', (service: StorageService) => service.clear(), null],
  ['an init', (service: StorageService) => service.init('_zemo_storage_'), both],
  [
    'forgetKept (an attempt ended, or files were rolled back)',
    async (service: StorageService) => service.forgetKept(),
    both,
  ],
  ['the lock', async () => lock.lock(), both],
] as const;

describe('a kept read', () => {
  it('is opened by the next decrypting read without reading the file again, and only once', async () => {
    const service = await newService();
    await service.setKey('secrets', vault());
    host.calls.length = 0;
    const kept = await value(service.readKept('secrets'));
    expect((kept as Record<string, unknown>).__encryptionConfig).toBeDefined();
    // Reads without decrypting, and of other keys, leave it kept.
    await service.getKey('secrets', null, true, false);
    await service.getKey('sync_config');
    const reads = fileReads();
    expect(names(await value(service.getKey('secrets')))).toEqual(['Mail Account', 'Bank Login']);
    expect(fileReads()).toBe(reads);
    // Handed over once: the read after it reads the file.
    expect(names(await value(service.getKey('secrets')))).toEqual(['Mail Account', 'Bank Login']);
    expect(fileReads()).toBe(reads + 1);
  });

  it('opens its records from their envelopes as read while it was kept, not from the stored text again', async () => {
    const reads = { count: 0 };
    const crypto = {
      ...defaultVaultCrypto,
      parseEnvelope: (text: string) => {
        reads.count += 1;
        return defaultVaultCrypto.parseEnvelope(text);
      },
    };
    const service = new StorageService(new FileStorageDriver(), crypto);
    service.setUserStore(user);
    await service.init('_zemo_storage_');
    await service.setKey('secrets', vault());
    await value(service.readKept('secrets'));
    // Both records' envelopes, read while the key is derived.
    await vi.waitFor(() => expect(reads.count).toBe(2));
    expect(names(await value(service.getKey('secrets')))).toEqual(['Mail Account', 'Bank Login']);
    // Then only the vault's own envelope.
    expect(reads.count).toBe(3);
  });

  it.each(VAULT_CHANGES)(
    'is dropped by %s: the next read, and whether the key is there, ask the file',
    async (_what, change, expected) => {
      const service = await serviceWithVault();
      await value(service.readKept('secrets'));
      await change(service);
      host.calls.length = 0;
      expect(await value(service.hasKey('secrets'))).toBe(expected !== null);
      expect(host.commands()).toContain('files.exists');
      const read = await value(service.getKey('secrets'));
      expect(read === null ? null : names(read)).toEqual(expected);
      if (expected !== null) {
        expect(fileReads()).toBe(1);
      }
    },
  );

  it('answers that the key is there without asking the host', async () => {
    const service = await serviceWithVault();
    await value(service.readKept('secrets'));
    host.calls.length = 0;
    expect(await value(service.hasKey('secrets'))).toBe(true);
    expect(host.commands()).toEqual([]);
    expect(names(await value(service.getKey('secrets')))).toEqual(both);
    expect(fileReads()).toBe(0);
  });

  it('keeps no older form when a kept read fails', async () => {
    const service = await newService();
    await service.setKey('secrets', vault());
    await value(service.readKept('secrets'));
    host.failing.set('files.readTextFile', 'Input/output error');
    expect((await service.readKept('secrets')).ok).toBe(false);
    host.failing.delete('files.readTextFile');
    // Written meanwhile by another page over the same files.
    const other = await newService();
    await other.setKey('secrets', { ...vault(), config: [vault().config[1]] });
    expect(names(await value(service.getKey('secrets')))).toEqual(['Bank Login']);
  });

  it('is dropped by a write asked for while the kept read was still waiting its turn', async () => {
    const service = await newService();
    await service.setKey('secrets', vault());
    // Both wait in the key's queue: the read keeps the old form, then the write lands.
    const keeping = service.readKept('secrets');
    const writing = service.setKey('secrets', { ...vault(), config: [vault().config[1]] });
    await Promise.all([keeping, writing]);
    expect(names(await value(service.getKey('secrets')))).toEqual(['Bank Login']);
  });
});

describe('a read ahead', () => {
  it.each([
    [
      'a read without decrypting',
      (service: StorageService) => service.getKey('encrypt', null, true, false),
      false,
    ],
    ['a decrypting read', (service: StorageService) => service.getKey('encrypt'), true],
  ])("is taken by the key's next read of any kind: %s", async (_what, read, opened) => {
    const service = await serviceWithVault();
    await service.setKey('encrypt', { __decrypted: { witness: 'w' } });
    host.calls.length = 0;
    service.readAhead('encrypt');
    const got = (await value(read(service))) as Record<string, unknown>;
    expect(got.__decrypted !== undefined).toBe(opened);
    expect(got.__encrypted).toBe(JSON.parse(fileText('encrypt')).__encrypted);
    expect(fileReads()).toBe(1);
    // Taken once: the read after it reads the file.
    await value(read(service));
    expect(fileReads()).toBe(2);
  });

  it('is the text the kept read then parses, sees and opens: the file is read once', async () => {
    const service = await serviceWithVault();
    const stored = fileText('secrets');
    service.readAhead('secrets');
    // Asked for again while it is under way, or held: no second read.
    service.readAhead('secrets');
    const seen: string[] = [];
    const kept = await value(service.readKept('secrets', (text) => seen.push(text)));
    expect(seen).toEqual([stored]);
    expect(kept).toEqual(JSON.parse(stored));
    expect(names(await value(service.getKey('secrets')))).toEqual(both);
    expect(fileReads()).toBe(1);
  });

  it('holds the stored text only: nothing opened, and no storage status of its own', async () => {
    const service = await serviceWithVault();
    const statuses: string[] = [];
    const unsubscribe = service.subscribe((status) => statuses.push(status));
    service.readAhead('secrets');
    await value(service.hasKey('secrets'));
    unsubscribe();
    expect(statuses).toEqual(['ready', 'loading', 'ready']);
    expect(host.commands()).toEqual(['files.readTextFile', 'files.exists']);
  });

  it.each(VAULT_CHANGES)(
    'is dropped by %s: the kept read reads the file',
    async (_what, change, expected) => {
      const service = await serviceWithVault();
      service.readAhead('secrets');
      await value(service.hasKey('secrets'));
      await change(service);
      host.calls.length = 0;
      const kept = await value(service.readKept('secrets'));
      expect(fileReads()).toBe(1);
      expect(kept === null ? null : names(await service.decryptFields('secrets', kept))).toEqual(expected);
    },
  );

  it('is dropped by a write asked for while it was still under way', async () => {
    const service = await serviceWithVault();
    service.readAhead('secrets');
    await service.setKey('secrets', secondOnly());
    expect(names(await value(service.readKept('secrets')))).toEqual([undefined]);
    expect(names(await value(service.getKey('secrets')))).toEqual(['Bank Login']);
  });

  it.each([
    ['failed', () => host.failing.set('files.readTextFile', 'Input/output error')],
    ['found no file', () => host.files.delete(`${FOLDER}/secrets.txt`)],
  ])('that %s leaves the kept read to read the file itself', async (_what, before) => {
    const service = await serviceWithVault();
    const stored = host.files.get(`${FOLDER}/secrets.txt`)!;
    before();
    service.readAhead('secrets');
    await service.hasKey('secrets');
    host.failing.delete('files.readTextFile');
    // Put back meanwhile (a restored file): what is there now is read.
    host.files.set(`${FOLDER}/secrets.txt`, stored);
    host.calls.length = 0;
    expect(names(await value(service.getKey('secrets', null, true, true)))).toEqual(both);
    expect(await value(service.readKept('secrets'))).not.toBeNull();
    expect(fileReads()).toBe(2);
  });
});

describe('copy, move, remove, clear, info', () => {
  it('copies the stored form byte for byte', async () => {
    const service = await newService();
    await service.setKey('secrets', vault());
    host.calls.length = 0;
    await expect(service.copyKey('secrets', 'bkp_wab12cd34ef_secrets')).resolves.toMatchObject({ ok: true });
    expect(fileText('bkp_wab12cd34ef_secrets')).toBe(fileText('secrets'));
  });

  it('writes a stored text made beforehand as it is, in one write, and reads it back opened', async () => {
    const service = await newService();
    const text = JSON.stringify(await service.encryptFields('secrets', vault()));
    host.calls.length = 0;
    const parse = vi.spyOn(JSON, 'parse');
    await expect(service.setStoredText('secrets', text)).resolves.toMatchObject({ ok: true });
    expect(parse).not.toHaveBeenCalled();
    expect(host.commands().filter((command) => command !== 'paths.join')).toEqual(['files.writeTextFile']);
    expect(fileText('secrets')).toBe(text);
    parse.mockRestore();
    const read = await service.getKey<ReturnType<typeof vault>>('secrets');
    expect(read.ok && read.value?.config[1].__decrypted?.name).toBe('Bank Login');
  });

  it('fails to copy a missing key', async () => {
    const service = await newService();
    await expect(service.copyKey('secrets', 'work_wab12cd34ef_secrets')).resolves.toMatchObject({
      ok: false,
      reason: 'Copy: key not found',
    });
    expect(get(service)).toBe('error');
    expect(console.error).toHaveBeenCalledWith('Storage: copyKey', 'Copy: key not found');
  });

  it('moves a key', async () => {
    const service = await newService();
    await service.setKey('sync_config', { a: 1 }, false);
    await expect(service.moveKey('sync_config', 'work_wab12cd34ef_sync_config')).resolves.toMatchObject({
      ok: true,
    });
    expect(await service.hasKey('sync_config')).toEqual({ ok: true, value: false });
    expect(fileText('work_wab12cd34ef_sync_config')).toBe('{"a":1}');
  });

  it('lands a write to the source made during a move after the move, not inside it', async () => {
    const service = await newService();
    await service.setKey('sync_config', { n: 1 }, false);
    const move = service.moveKey('sync_config', 'work_wab12cd34ef_sync_config');
    const write = service.setKey('sync_config', { n: 2 }, false);
    expect((await Promise.all([move, write])).map((result) => result.ok)).toEqual([true, true]);
    expect(fileText('work_wab12cd34ef_sync_config')).toBe('{"n":1}');
    expect(fileText('sync_config')).toBe('{"n":2}');
  });

  it('refuses to move a key onto itself and keeps it', async () => {
    const service = await newService();
    await service.setKey('sync_config', { a: 1 }, false);
    await expect(service.moveKey('sync_config', 'sync_config')).resolves.toMatchObject({ ok: false });
    expect(get(service)).toBe('error');
    expect(fileText('sync_config')).toBe('{"a":1}');
  });

  it('reports a failed removal as "error"', async () => {
    const service = await newService();
    await expect(service.removeKey('secrets')).resolves.toMatchObject({ ok: false, operation: 'removeKey' });
    expect(get(service)).toBe('error');
  });

  it('clears every key', async () => {
    const service = await newService();
    await service.setKey('sync_config', {}, false);
    await service.setKey('user_config', {}, false);
    await expect(service.clear()).resolves.toMatchObject({ ok: true });
    expect(await service.hasKey('sync_config')).toEqual({ ok: true, value: false });
    expect(await service.hasKey('user_config')).toEqual({ ok: true, value: false });
  });

  it.each(['../secrets', 'Secrets', 'a b'])('refuses the key %j with status "error"', async (key) => {
    const service = await newService();
    expect((await service.setKey(key, {}, false)).ok).toBe(false);
    expect((await service.getKey(key)).ok).toBe(false);
    expect((await service.hasKey(key)).ok).toBe(false);
    expect(get(service)).toBe('error');
    expect(host.calls).toEqual([]);
  });

  it('gives its data folder only after a successful init', async () => {
    const service = new StorageService(new FileStorageDriver());
    expect(get(service)).toBe('');
    expect(service.info()).toBeNull();
    host.failing.set('files.createDirectory', 'failed to create directory at path: x with error: Read-only');
    await service.init('_zemo_storage_');
    expect(get(service)).toBe('error');
    expect(service.info()).toBeNull();
    host.failing.clear();
    await service.init('_zemo_storage_');
    expect(service.info()).toEqual({ dataDir: '/home/user/.local/share/com.zemo.app' });
  });
});

describe('cannot tell', () => {
  it('answers a failure, not "absent", when the folder cannot be searched', async () => {
    const service = await newService();
    await service.setKey('encrypt', { __decrypted: { witness: 'ZemoWitnessOk' } });
    host.sealedFolders.add(FOLDER);
    expect(await service.hasKey('encrypt')).toMatchObject({ ok: false, operation: 'hasKey' });
    expect(await service.getKey('encrypt', 'default')).toMatchObject({ ok: false, operation: 'getKey' });
    host.sealedFolders.clear();
    expect(await service.hasKey('encrypt')).toEqual({ ok: true, value: true });
  });
});

type StoredVault = { config: { __decrypted?: { name: string }; __encrypted?: string }[] };

/** The same base64 text with its first character changed: one flipped bit range in the ciphertext. */
function flipFirst(text: string): string {
  return (text[0] === 'A' ? 'B' : 'A') + text.slice(1);
}

describe('secret parts from a file', () => {
  const id = (n: number) => `a1b2c3d4-0000-4000-8000-00000000000${n}`;

  it('never takes a secret part that the file holds in clear', async () => {
    const service = await newService();
    await service.setKey('secrets', vault());
    const stored = JSON.parse(fileText('secrets'));
    stored.config.push({ id: id(3), lastOp: 1, __decrypted: { name: 'Planted', key: TOKEN_KEY } });
    delete stored.config[0].__encrypted;
    stored.config[0].__decrypted = { name: 'Replaced', key: 'AAAAAAAA' };
    host.put(`${FOLDER}/secrets.txt`, JSON.stringify(stored));
    const read = (await value(service.getKey('secrets'))) as StoredVault;
    expect(read.config.map((record) => record.__decrypted?.name)).toEqual([
      undefined,
      'Bank Login',
      undefined,
    ]);
  });

  it('keeps a record whose own envelope does not open as stored, and reads the others', async () => {
    const service = await newService();
    await service.setKey('secrets', vault());
    const stored = JSON.parse(fileText('secrets'));
    const envelope = JSON.parse(stored.config[0].__encrypted);
    envelope.encryptedB64 = flipFirst(envelope.encryptedB64);
    stored.config[0].__encrypted = JSON.stringify(envelope);
    host.put(`${FOLDER}/secrets.txt`, JSON.stringify(stored));
    const read = (await value(service.getKey('secrets'))) as StoredVault;
    expect(read.config[0]).not.toHaveProperty('__decrypted');
    expect(read.config[0].__encrypted).toBe(stored.config[0].__encrypted);
    expect(read.config[1].__decrypted?.name).toBe('Bank Login');
    // Written back, the damaged record keeps its envelope byte for byte.
    await service.setKey('secrets', read);
    expect(JSON.parse(fileText('secrets')).config[0].__encrypted).toBe(stored.config[0].__encrypted);
  });

  it("fails the whole read when the vault's own envelope or its data key is damaged", async () => {
    const service = await newService();
    await service.setKey('secrets', vault());
    const stored = JSON.parse(fileText('secrets'));
    stored.__encryptionConfig.encryptedEncryptionKey = flipFirst(
      stored.__encryptionConfig.encryptedEncryptionKey,
    );
    host.put(`${FOLDER}/secrets.txt`, JSON.stringify(stored));
    expect(await service.getKey('secrets')).toMatchObject({ ok: false });
  });
});
