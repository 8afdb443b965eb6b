import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import english from '../../../public/locales/en/main.json?raw';
import { addStrings, setLanguage } from '../../i18n/index';
import { exportBackup, importBackup } from './backupActions';
import { createBackupHarness, type BackupHarness } from './testing/backupHarness';

// Every vault write runs PBKDF2 at its full strength: these tests take seconds, more on a busy machine.
vi.setConfig({ testTimeout: 60_000 });
const SLOW = { timeout: 30_000 };

const PASSWORD = 'correct horse battery';
const KEYS = ['JBSWY3DPEHPK3PXP', 'GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ', 'MFRGGZDFMZTWQ2LK'];

beforeEach(() => {
  addStrings('en', JSON.parse(english));
  setLanguage('en');
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.restoreAllMocks();
});

async function vaultWithTokens(password = PASSWORD): Promise<BackupHarness> {
  const harness = await createBackupHarness(password);
  const ids = [];
  for (const [index, key] of KEYS.entries()) {
    ids.push(await harness.add(`Account ${index} <i>`, key));
  }
  ids.push(await harness.add('Trashed one', 'MZXW6YTBOI'), await harness.add('Trashed two', 'MZXW6YQ'));
  await harness.tokens.deleteTokenConfig(ids[3]);
  await harness.tokens.deleteTokenConfig(ids[4]);
  return harness;
}

// One vault of 3 live and 2 deleted tokens, exported once, serves the tests that only read its file.
let shared: Promise<{ source: BackupHarness; text: string }> | undefined;
function sharedExport() {
  shared ??= vaultWithTokens().then(async (source) => ({ source, text: await exportedText(source) }));
  return shared;
}

async function exportedText(harness: BackupHarness): Promise<string> {
  await exportBackup(harness.services);
  return harness.shared.at(-1)!.textContent;
}

/** Runs an import through to its confirmation card and confirms it. */
async function importConfirmed(harness: BackupHarness, text: string) {
  harness.chooser.text = text;
  await importBackup(harness.services);
  const card = harness.confirmations.at(-1)!;
  expect(card.subject).toBe('importData');
  card.onConfirmed?.();
  await vi.waitFor(() => expect(harness.toasts.length).toBeGreaterThan(0), SLOW);
}

const names = (harness: BackupHarness) =>
  harness.tokens.getTokens('name').map((record) => record.__decrypted!.name);

describe('exportBackup', () => {
  it('offers a file named by the local time, holding the vault still encrypted, and counts deleted tokens', async () => {
    const harness = await vaultWithTokens();
    harness.services.now = () => new Date(2026, 0, 5, 9, 3, 7);
    const text = await exportedText(harness);
    expect(harness.shared[0].fileName).toBe('2026-01-05-09-03-07-keys-export.v4.zemo.txt');
    expect(harness.shared[0].title).toBe(harness.shared[0].fileName);
    const file = JSON.parse(text);
    expect(Object.keys(file)).toEqual(['state']);
    expect(Object.keys(file.state)).toEqual([
      'format',
      'modified_at',
      'pwdChangeSig',
      'prevPwdChangeSig',
      '__encrypted',
      '__encryptionConfig',
      'config',
    ]);
    expect(file.state.config).toHaveLength(5);
    for (const clear of [...KEYS, ...KEYS.map((key) => key.toLowerCase()), 'Account', 'Trashed', PASSWORD]) {
      expect(text).not.toContain(clear);
    }
    expect(
      file.state.config.every((record: { __encrypted?: unknown }) => typeof record.__encrypted === 'string'),
    ).toBe(true);
    expect(harness.toasts).toEqual([{ message: 'Exported 5 secret keys', classes: 'qv-pill qv-pill-ok' }]);
  });

  it.each([
    [false, []],
    [undefined, ['Export was canceled, or an error occurred during export.']],
  ])('a delivery that answers %s shows %j', async (answer, messages) => {
    const harness = await createBackupHarness(PASSWORD);
    await harness.add('Only', KEYS[0]);
    harness.delivery.answer = answer;
    await exportBackup(harness.services);
    expect(harness.toasts.map((toast) => toast.message)).toEqual(messages);
  });

  it('reports a vault that does not open instead of exporting it', async () => {
    const harness = await createBackupHarness(PASSWORD);
    await harness.add('Only', KEYS[0]);
    harness.setPassword('another password entirely');
    await exportBackup(harness.services);
    expect(harness.shared).toEqual([]);
    expect(harness.toasts).toEqual([
      {
        message: 'Export was canceled, or an error occurred during export.',
        classes: 'qv-pill qv-pill-danger',
      },
    ]);
  });
});

describe('importBackup', () => {
  it('imports its own export into another data folder with the same password', async () => {
    const { source, text } = await sharedExport();
    const target = await createBackupHarness(PASSWORD);
    await importConfirmed(target, text);
    expect(target.confirmations[0].confirmMessage).toBe(
      '5 record(s) found in the file you selected.' +
        '<p>Importing adds 3, changes 0, moves 0 to the trash and leaves out 0.</p>',
    );
    expect(names(target)).toEqual(names(source));
    expect(target.tokens.getTokens('name').map((record) => record.__decrypted!.key)).toEqual(
      source.tokens.getTokens('name').map((record) => record.__decrypted!.key),
    );
    expect(target.tokens.getDeletedTokensCount()).toBe(2);
    expect(target.paths).toEqual(['/']);
    expect(target.toasts.at(-1)!.classes).toBe('qv-pill qv-pill-ok');
    // What the other folder now stores opens with its own password.
    const reloaded = await target.storage.getKey('secrets');
    expect(reloaded.ok && (reloaded.value as { config: unknown[] }).config).toHaveLength(5);
  });

  it('opens a backup made under an earlier password with that password, and saves under the current one', async () => {
    const source = await vaultWithTokens('the password before');
    const text = await exportedText(source);
    const target = await createBackupHarness(PASSWORD);
    target.chooser.text = text;
    const importing = importBackup(target.services);
    await vi.waitFor(() => expect(target.confirmations).toHaveLength(1), SLOW);
    const card = target.confirmations[0];
    expect(card).toMatchObject({ withConfirm: false, withPasswordConfirm: true });
    expect(card.pwdTitle).toBe('This backup was made under another password');
    expect(await card.isValidPassword!(PASSWORD)).toBe(false);
    expect(await card.isValidPassword!('')).toBe(false);
    expect(await card.isValidPassword!('the password before')).toBe(true);
    card.onConfirmed!();
    await importing;
    const confirmation = target.confirmations[1];
    expect(confirmation.confirmMessage).toContain('5 record(s) found in the file you selected.');
    confirmation.onConfirmed!();
    await vi.waitFor(() => expect(names(target)).toEqual(names(source)), SLOW);
    // Saved under the current password: every record opens with it.
    const stored = await target.storage.getKey('secrets');
    const records = stored.ok ? (stored.value as { config: { __decrypted?: unknown }[] }).config : [];
    expect(records.length === 5 && records.every((record) => record.__decrypted)).toBe(true);
  });

  it('imports nothing when the earlier password is not given', async () => {
    const source = await vaultWithTokens('the password before');
    const target = await createBackupHarness(PASSWORD);
    target.chooser.text = await exportedText(source);
    const importing = importBackup(target.services);
    await vi.waitFor(() => expect(target.confirmations).toHaveLength(1), SLOW);
    target.confirmations[0].onCancelled!();
    await importing;
    expect(target.confirmations.at(-1)).toEqual({});
    expect(names(target)).toEqual([]);
    expect(target.toasts).toEqual([]);
  });

  it('ignores secret parts written in clear beside the envelopes', async () => {
    const { source, text } = await sharedExport();
    const file = JSON.parse(text);
    for (const record of file.state.config) {
      record.__decrypted = { name: 'Forged', key: 'AAAAAAAA', group: '', icon: '', iconName: '' };
    }
    file.state.__decrypted = { pwdChangeToken: 'forged' };
    const target = await createBackupHarness(PASSWORD);
    await importConfirmed(target, JSON.stringify(file));
    expect(names(target)).toEqual(names(source));
  });

  const invalid =
    'Error occurred while importing(Invalid password or invalid data found in file, cannot import.)';
  const damaged =
    'Error occurred while importing(This backup is damaged and cannot be read; no password would open it.)';
  const unknownFormat =
    'Error occurred while importing(This data is encrypted in a format that this version of ZEMO cannot read.)';
  it.each<[string, (state: Record<string, unknown>) => unknown, string]>([
    [
      'format 5',
      (state) => ({ state: { ...state, format: 5 } }),
      'Error occurred while importing(Cannot import this file, it was created by a more recent version of ZEMO (v5))',
    ],
    ['no format', (state) => ({ state: { ...state, format: undefined } }), invalid],
    ['format "4"', (state) => ({ state: { ...state, format: '4' } }), invalid],
    ['format 4.5', (state) => ({ state: { ...state, format: 4.5 } }), invalid],
    ['format 0', (state) => ({ state: { ...state, format: 0 } }), invalid],
    ['no state', () => ({ other: 1 }), invalid],
    ['records not a list', (state) => ({ state: { ...state, config: { a: 1 } } }), invalid],
    ['no vault envelope', (state) => ({ state: { ...state, __encrypted: undefined } }), invalid],
    ['no configuration', (state) => ({ state: { ...state, __encryptionConfig: undefined } }), invalid],
    [
      'records in clear',
      (state) => ({
        state: { ...state, config: [{ id: 'x', lastOp: 3, __decrypted: { name: 'n', key: 'AAAA' } }] },
      }),
      invalid,
    ],
    // No password opens these: asking for the one the backup was made under would lead nowhere.
    [
      'a configuration in an unknown format',
      (state) => ({
        state: { ...state, __encryptionConfig: { ...(state.__encryptionConfig as object), format: 9 } },
      }),
      unknownFormat,
    ],
    [
      'a vault envelope in an unknown format',
      (state) => {
        const envelope = JSON.parse(state.__encrypted as string);
        envelope.encryptionConfig.format = 9;
        return { state: { ...state, __encrypted: JSON.stringify(envelope) } };
      },
      unknownFormat,
    ],
    [
      'a configuration without its wrapped key',
      (state) => ({
        state: {
          ...state,
          __encryptionConfig: { ...(state.__encryptionConfig as object), encryptedEncryptionKey: '' },
        },
      }),
      damaged,
    ],
    [
      'a configuration without its salt',
      (state) => ({
        state: {
          ...state,
          __encryptionConfig: { ...(state.__encryptionConfig as object), passwordSalt: {} },
        },
      }),
      damaged,
    ],
    [
      'a wrapped data key with one character changed',
      (state) => {
        const config = state.__encryptionConfig as { encryptedEncryptionKey: string };
        const key = config.encryptedEncryptionKey;
        const changed = (key[0] === 'A' ? 'B' : 'A') + key.slice(1);
        return { state: { ...state, __encryptionConfig: { ...config, encryptedEncryptionKey: changed } } };
      },
      damaged,
    ],
    [
      'records that share one envelope',
      (state) => {
        const records = state.config as { __encrypted: string }[];
        return {
          state: {
            ...state,
            config: records.map((record) => ({ ...record, __encrypted: records[0].__encrypted })),
          },
        };
      },
      'Error occurred while importing(This backup holds copied encrypted records and may have been tampered with.)',
    ],
  ])('%s is refused before anything changes', async (_case, alter, message) => {
    const state = JSON.parse((await sharedExport()).text).state;
    const target = await createBackupHarness(PASSWORD);
    target.chooser.text = JSON.stringify(alter(state));
    await importBackup(target.services);
    expect(target.confirmations).toEqual([]);
    expect(target.toasts).toEqual([{ message, classes: 'qv-pill qv-pill-danger' }]);
  });

  it('leaves a damaged record out, says so before the import, and imports the others', async () => {
    const { source, text } = await sharedExport();
    const file = JSON.parse(text);
    const damaged = file.state.config[0];
    // One flipped character of its ciphertext: the envelope no longer opens.
    damaged.__encrypted = damaged.__encrypted.replace(
      /("encryptedB64":")(.)/,
      (_match: string, head: string, first: string) => head + (first === 'A' ? 'B' : 'A'),
    );
    const target = await createBackupHarness(PASSWORD);
    await importConfirmed(target, JSON.stringify(file));
    expect(target.confirmations[0].confirmMessage).toBe(
      '4 record(s) found in the file you selected.' +
        '<p>Importing adds 2, changes 0, moves 0 to the trash and leaves out 0.</p>' +
        '<p>1 record(s) in this file are damaged and cannot be read; they will not be imported.</p>',
    );
    const imported = target.tokens.getTokensConfig().map((record) => record.id);
    expect(imported).toHaveLength(4);
    expect(imported).not.toContain(damaged.id);
    expect(source.tokens.getTokensConfig().map((record) => record.id)).toEqual(
      expect.arrayContaining(imported),
    );
  });

  it('names each record left out and why before the import, and stores nothing of them', async () => {
    const { text } = await sharedExport();
    const file = JSON.parse(text);
    // Records 1 and 4 (a live one and a deleted one) lose their ids; the others are imported.
    delete file.state.config[0].id;
    delete file.state.config[3].id;
    const target = await createBackupHarness(PASSWORD);
    await importConfirmed(target, JSON.stringify(file));
    expect(target.confirmations[0].confirmMessage).toBe(
      '5 record(s) found in the file you selected.' +
        '<p>Importing adds 2, changes 0, moves 0 to the trash and leaves out 2.</p>' +
        '<ul><li>Account 0 &lt;i&gt; (record 1) is left out: it has no id.</li>' +
        '<li>Trashed one (record 4) is left out: it has no id.</li></ul>',
    );
    expect(names(target)).toEqual(['Account 1 <i>', 'Account 2 <i>']);
  });

  it('a one-record backup of a local token deleted far ahead, under a key the password opens, takes nothing away', async () => {
    const target = await createBackupHarness(PASSWORD);
    const local = await target.add('Bank', KEYS[0]);
    const crafted = await createBackupHarness(PASSWORD);
    await crafted.add('Bank', KEYS[1]);
    const file = JSON.parse(await exportedText(crafted));
    file.state.config = [
      { ...file.state.config[0], id: local, lastOp: 3, mts: Date.now() + 10 * 365 * 86400000 },
    ];
    await importConfirmed(target, JSON.stringify(file));
    expect(target.confirmations[0].confirmMessage).toBe(
      '1 record(s) found in the file you selected.' +
        '<p>Importing adds 0, changes 0, moves 0 to the trash and leaves out 1.</p>' +
        '<ul><li>Bank (record 1) is left out: its date lies more than a day ahead of this device&#x27;s clock.</li></ul>',
    );
    expect(target.tokens.getTokens().map((token) => [token.id, token.__decrypted?.key])).toEqual([
      [local, KEYS[0]],
    ]);
    expect(target.tokens.getDeletedTokensCount()).toBe(0);
  });

  it('asks again when the list changed between the preview and the confirmation', async () => {
    const { text } = await sharedExport();
    const target = await createBackupHarness(PASSWORD);
    target.chooser.text = text;
    await importBackup(target.services);
    await target.add('Added meanwhile', KEYS[2]);
    target.confirmations[0].onConfirmed!();
    await vi.waitFor(() => expect(target.confirmations.at(-1)?.subject).toBe('importData'), SLOW);
    expect(target.confirmations).toHaveLength(3);
    expect(names(target)).toEqual(['Added meanwhile']);
    expect(target.toasts).toEqual([]);
    target.confirmations.at(-1)!.onConfirmed!();
    await vi.waitFor(() => expect(target.toasts).toHaveLength(1), SLOW);
    expect(names(target)).toHaveLength(4);
  });

  it.each([
    ['an empty file', { text: '' }, 'Error occurred while importing'],
    ['a file that is not JSON', { text: '{"state": <b>' }, 'Error occurred while importing'],
    [
      'a file over 10 MB',
      { text: '{}', size: 10 * 1024 * 1024 + 1 },
      'Error occurred while importing(This file is too large to be a ZEMO backup.)',
    ],
    [
      'a chooser failure, its text escaped',
      { error: new Error('<img src=x onerror=alert(1)>') },
      'Error occurred while importing(&lt;img src=x onerror=alert(1)&gt;)',
    ],
  ])('%s fails with its cause', async (_case, chooser, message) => {
    const target = await createBackupHarness(PASSWORD);
    Object.assign(target.chooser, chooser);
    await importBackup(target.services);
    expect(target.toasts.map((toast) => toast.message)).toEqual([message]);
  });

  it('a closed chooser or a cancelled confirmation change nothing and say nothing', async () => {
    const target = await createBackupHarness(PASSWORD);
    target.chooser.error = new Error('pickFiles canceled.');
    await importBackup(target.services);
    target.chooser.error = undefined;
    target.chooser.text = (await sharedExport()).text;
    await importBackup(target.services);
    target.confirmations[0].onCancelled!();
    expect(target.toasts).toEqual([]);
    expect(names(target)).toEqual([]);
  });

  it('a backup with no records still asks, and reports 0 processed without leaving the page', async () => {
    const empty = await createBackupHarness(PASSWORD);
    await empty.add('Only', KEYS[0]);
    const file = JSON.parse(await exportedText(empty));
    file.state.config = [];
    const target = await createBackupHarness(PASSWORD);
    await importConfirmed(target, JSON.stringify(file));
    expect(target.confirmations[0].confirmMessage).toBe(
      '0 record(s) found in the file you selected.' +
        '<p>Importing adds 0, changes 0, moves 0 to the trash and leaves out 0.</p>',
    );
    expect(target.paths).toEqual([]);
  });
});

describe('progress', () => {
  it('spins while it reads, decrypts and merges, never over the save panel or a card', async () => {
    const source = await vaultWithTokens('the password before');
    const during: string[][] = [];
    const { share } = source.services;
    source.services.share = {
      ...share,
      shareTextFile: (file) => {
        during.push([...source.spinning]);
        return share.shareTextFile(file);
      },
    };
    source.services.storage = {
      getKey: (key) => {
        during.push([...source.spinning]);
        return source.storage.getKey(key);
      },
    };
    const text = await exportedText(source);
    expect(during).toEqual([['exportBackup'], []]);
    expect(source.spinning).toEqual([]);

    const target = await createBackupHarness(PASSWORD);
    const seen: string[][] = [];
    target.services.confirm = (configuration) => {
      seen.push([...target.spinning]);
      target.confirmations.push(configuration);
    };
    target.chooser.text = text;
    const importing = importBackup(target.services);
    await vi.waitFor(() => expect(target.confirmations).toHaveLength(1), SLOW);
    // The password card waits for the user: no spinner behind it.
    expect(seen).toEqual([[]]);
    const checking = target.confirmations[0].isValidPassword!('the password before');
    expect(target.spinning).toEqual(['importBackup']);
    expect(await checking).toBe(true);
    expect(target.spinning).toEqual([]);
    target.confirmations[0].onConfirmed!();
    await importing;
    const importPreviewed = target.tokens.importPreviewed.bind(target.tokens);
    vi.spyOn(target.tokens, 'importPreviewed').mockImplementation((preview) => {
      seen.push([...target.spinning]);
      return importPreviewed(preview);
    });
    target.confirmations[1].onConfirmed!();
    await vi.waitFor(() => expect(target.toasts).toHaveLength(1), SLOW);
    expect(seen.at(-1)).toEqual(['importBackup']);
    expect(target.spinning).toEqual([]);
  });
});
