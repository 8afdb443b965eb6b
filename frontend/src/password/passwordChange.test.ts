// The password change with the real storage service, cryptography and token store: what it stops, holds and
// announces, and what it leaves stored.
import { get } from 'svelte/store';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { appConfig } from '../config/appConfig';
import type { TokenRecord } from '../model/tokenRecord';
import {
  FIXTURE_TOKENS,
  leftovers,
  NEW_PASSWORD,
  OLD_PASSWORD,
  openPage,
  vaultFiles,
  type FixtureToken,
} from './testing/changePage';
import { createSyncSettings } from '../views/sync/syncSettings';
import { derivationPool } from '../crypto/derivationPool';
import { textDigest } from './changeJournal';

vi.mock('../crypto/constants', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../crypto/constants')>();
  return { ...actual, PBKDF2_ITERATIONS: Object.freeze({ 2: 1000, 3: 1000, 4: 1000 }) };
});

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
});

async function unlocked(files: Map<string, string>, options: Parameters<typeof openPage>[1] = {}) {
  const page = openPage(files, options);
  expect(await page.unlock.unlockVault(OLD_PASSWORD, null)).toBe(true);
  return page;
}

async function reopened(files: Map<string, string>, password: string) {
  const page = openPage(files);
  const opened = await page.unlock.unlockVault(password, null);
  page.close();
  return { opened, page };
}

function deferred() {
  let resolve!: () => void;
  const promise = new Promise<void>((done) => (resolve = done));
  return { promise, resolve };
}

const record = (page: ReturnType<typeof openPage>, token: FixtureToken): TokenRecord => {
  const template = page.tokens.getTokens()[0];
  return {
    ...template,
    id: crypto.randomUUID(),
    __decrypted: { ...template.__decrypted!, name: token.name, key: token.key },
  };
};

describe('a change that succeeds', () => {
  it('writes each data file twice, its backup then itself, and spends one derivation per encrypted key', async () => {
    const txid = 'wwritecount';
    const page = await unlocked(await vaultFiles(), { txid });
    page.driver.arm({});
    const derive = vi.spyOn(derivationPool, 'derive');
    expect(await page.change.change(NEW_PASSWORD, 'hint')).toMatchObject({ ok: true });
    const writesOf = (key: string) =>
      page.driver.writes
        .filter((write) => write.key === key || write.key.endsWith(`_${key}`))
        .map((w) => w.key);
    for (const key of [
      appConfig.storageKey,
      appConfig.syncConfigStorageKey,
      appConfig.witnessStorageKey,
      appConfig.userStorageKey,
    ]) {
      expect(writesOf(key)).toEqual([`bkp_${txid}_${key}`, key]);
    }
    // The keys read were opened at the unlock: only the three new configurations are derived.
    expect(derive).toHaveBeenCalledTimes(3);
    page.close();
  });

  it('re-encrypts every key: the new password opens all of it, the hint is stored, nothing is left', async () => {
    const files = await vaultFiles();
    const page = await unlocked(files);
    const outcome = await page.change.change(NEW_PASSWORD, 'a new hint');
    expect(outcome).toEqual({ ok: true, announced: true, syncStateSaved: true });
    expect(page.spinners).toEqual(['+passwordChange', '-passwordChange']);
    page.close();
    expect(leftovers(files)).toEqual([]);
    expect(JSON.parse(files.get(appConfig.userStorageKey) ?? '{}')).toEqual({ passwordHint: 'a new hint' });
    for (const text of files.values()) {
      expect(text).not.toContain(NEW_PASSWORD);
    }
    expect((await reopened(files, OLD_PASSWORD)).opened).toBe(false);
    const next = openPage(files);
    expect(await next.unlock.unlockVault(NEW_PASSWORD, null)).toBe(true);
    expect(next.vaultContents().map((token) => token.name)).toEqual(
      FIXTURE_TOKENS.map((token) => token.name).sort((a, b) => a.localeCompare(b)),
    );
    next.close();
  });

  it('re-encrypts the vault from its file while memory holds records not stored yet; a save stores them after', async () => {
    const files = await vaultFiles(OLD_PASSWORD, FIXTURE_TOKENS, false);
    const page = await unlocked(files);
    const added = { name: 'Not stored yet', key: 'KRUGKIDROVUWG2ZA' };
    const held = [...page.tokens.getTokens(), ...page.tokens.getTokens(undefined, true)];
    page.tokens.setTokensConfig([...held, record(page, added)]);
    expect(await page.change.change(NEW_PASSWORD, '')).toMatchObject({ ok: true });
    const names = (tokens: FixtureToken[]) =>
      tokens.map((token) => token.name).sort((a, b) => a.localeCompare(b));
    const storedNames = async () => {
      const next = openPage(new Map(files));
      expect(await next.unlock.unlockVault(NEW_PASSWORD, null)).toBe(true);
      next.close();
      return names(next.vaultContents());
    };
    // Only what was stored is taken for the stored vault ...
    expect(await storedNames()).toEqual(names(FIXTURE_TOKENS));
    // ... and the records memory holds are stored by the next save, under the new password.
    expect(await page.tokens.saveToStorage(false)).toMatchObject({ ok: true });
    expect(await storedNames()).toEqual(names([...FIXTURE_TOKENS, added]));
    page.close();
  });

  it('an empty hint field leaves no hint', async () => {
    const files = await vaultFiles();
    const page = await unlocked(files);
    await page.change.change(NEW_PASSWORD, '');
    page.close();
    expect(JSON.parse(files.get(appConfig.userStorageKey) ?? '{}').passwordHint ?? '').toBe('');
  });
});

describe('the announcement to synchronisation', () => {
  it.each([
    // Sync on and records: announced, registered or not (after an unlock the client never is yet).
    ['sync on, records', true, FIXTURE_TOKENS, { isLocalStateDirty: false, hasPasswordChange: false }, true],
    // Nothing to announce, and flags still pending are never cleared.
    [
      'sync off, flags pending',
      false,
      FIXTURE_TOKENS,
      { isLocalStateDirty: true, hasPasswordChange: true },
      false,
    ],
    [
      'sync off, flags clear',
      false,
      FIXTURE_TOKENS,
      { isLocalStateDirty: false, hasPasswordChange: false },
      false,
    ],
    ['sync on, empty vault', true, [], { isLocalStateDirty: true, hasPasswordChange: false }, false],
  ])('%s', async (_case, enabled, tokens, flags, announced) => {
    const files = await vaultFiles(OLD_PASSWORD, tokens, enabled);
    const page = await unlocked(files);
    page.syncConfig.update((config) => ({ ...config, ...flags }));
    expect(await page.change.change(NEW_PASSWORD, '')).toMatchObject({ ok: true, announced });
    const expected = announced ? { isLocalStateDirty: true, hasPasswordChange: true } : flags;
    expect(page.syncFlags()).toEqual(expected);
    page.close();
    const next = openPage(files);
    await next.unlock.unlockVault(NEW_PASSWORD, null);
    expect(next.syncFlags()).toEqual(expected);
    next.close();
  });

  it('an upload under way during the change does not mark the new state as sent', async () => {
    const files = await vaultFiles();
    const answer = deferred();
    const syncer = {
      syncDown: async () => false as const,
      syncUp: vi.fn(async () => {
        await answer.promise;
        return { status: 204 };
      }),
    };
    const page = await unlocked(files, { syncer });
    page.syncConfig.update((config) => ({ ...config, clientId: 'client', isLocalStateDirty: true }));
    const upload = page.tokens.syncUp();
    await vi.waitFor(() => expect(syncer.syncUp).toHaveBeenCalledOnce());
    // The server answers while the change is under way.
    page.driver.arm({ onWrite: () => answer.resolve() });
    await Promise.all([upload, page.change.change(NEW_PASSWORD, '')]);
    expect(page.syncFlags()).toEqual({ isLocalStateDirty: true, hasPasswordChange: true });
    page.close();
  });
});

describe('synchronisation and other writers wait for the change', () => {
  it('stops synchronisation before the first copy and starts it again after', async () => {
    const files = await vaultFiles();
    const page = await unlocked(files);
    const stopped = deferred();
    const calls = page.calls;
    page.syncManager.stop = async () => {
      calls.push('stop');
      await stopped.promise;
    };
    page.driver.arm({});
    const change = page.change.change(NEW_PASSWORD, '');
    await vi.waitFor(() => expect(calls).toContain('stop'));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(page.driver.writes).toEqual([]);
    stopped.resolve();
    await change;
    expect(calls.slice(-2)).toEqual(['stop', 'startSync']);
  });

  it('a stop that fails changes nothing and starts synchronisation again', async () => {
    const files = await vaultFiles();
    const page = await unlocked(files);
    const before = new Map(files);
    page.syncManager.stop = async () => {
      throw new Error('busy');
    };
    expect(await page.change.change(NEW_PASSWORD, '')).toMatchObject({
      ok: false,
      failure: 'syncNotStopped',
      cause: null,
    });
    expect(files).toEqual(before);
    expect(page.calls).toContain('startSync');
    page.close();
  });

  it('a token saved while the change runs is stored after it, under the new password', async () => {
    // Without synchronisation: no upload rewrites the vault afterwards and hides a lost write.
    const files = await vaultFiles(OLD_PASSWORD, FIXTURE_TOKENS, false);
    const page = await unlocked(files);
    const added = { name: 'Added meanwhile', key: 'KRUGKIDROVUWG2ZA' };
    let save: Promise<unknown> | undefined;
    // Saved from another view while the first backup is written.
    page.driver.arm({
      onWrite: ({ key }) => {
        if (key.startsWith('bkp_') && !save) {
          save = page.tokens.addTokenConfig(record(page, added));
        }
      },
    });
    expect(await page.change.change(NEW_PASSWORD, '')).toMatchObject({ ok: true });
    expect(await save).toMatchObject({ ok: true });
    page.close();
    const next = openPage(files);
    expect(await next.unlock.unlockVault(NEW_PASSWORD, null)).toBe(true);
    expect(next.vaultContents().map((token) => token.name)).toContain(added.name);
    next.close();
  });

  it('a sync setting saved while the change runs is stored after it, under the new password', async () => {
    const files = await vaultFiles();
    const page = await unlocked(files);
    const settings = createSyncSettings({
      syncConfig: page.syncConfig,
      ping: async () => true,
      manager: { startSync: async () => {}, stop: async () => {} },
      isValidApiKey: () => true,
      whenIdle: page.lock.whenReleased,
    });
    let switched: Promise<void> | undefined;
    // Switched off from the sync settings while the first backup is written.
    page.driver.arm({
      onWrite: ({ key }) => {
        if (key.startsWith('bkp_')) {
          switched ??= settings.switchChanged(false).then(() => settings.flush());
        }
      },
    });
    expect(await page.change.change(NEW_PASSWORD, '')).toMatchObject({ ok: true });
    await switched;
    page.close();
    const next = openPage(files);
    expect(await next.unlock.unlockVault(NEW_PASSWORD, null)).toBe(true);
    expect(next.syncConfig.isDamaged()).toBe(false);
    expect(get(next.syncConfig).enabled).toBe(false);
    next.close();
  });

  it('holds the lock for its whole length, so the auto-lock waits for it', async () => {
    const files = await vaultFiles();
    const page = await unlocked(files);
    const held: boolean[] = [];
    page.syncManager.stop = async () => void held.push(page.lock.isHeld());
    const change = page.change.change(NEW_PASSWORD, '');
    expect(page.lock.isHeld()).toBe(true);
    await change;
    expect(held).toEqual([true]);
    expect(page.lock.isHeld()).toBe(false);
    page.close();
  });
});

describe('an unexpected error', () => {
  it('after the commit leaves the session on the password the vault is under', async () => {
    const files = await vaultFiles(OLD_PASSWORD, FIXTURE_TOKENS, false);
    const page = await unlocked(files);
    page.tokens.markRekeyed = () => {
      throw new Error('unexpected');
    };
    expect(await page.change.change(NEW_PASSWORD, 'hint')).toMatchObject({ ok: true });
    expect(get(page.user).password).toEqual(new TextEncoder().encode(NEW_PASSWORD));
    page.close();
    expect((await reopened(files, NEW_PASSWORD)).opened).toBe(true);
  });
});

describe('a change that cannot start', () => {
  it('refuses a second change while one runs: the vault and the session stay on one password', async () => {
    // A second view (left and opened again during the change) asks while the first still re-encrypts.
    const files = await vaultFiles(OLD_PASSWORD, FIXTURE_TOKENS, false);
    const page = await unlocked(files);
    let second: Promise<unknown> | undefined;
    page.driver.arm({
      onWrite: () => {
        second ??= page.change.change('a third password, long', '');
      },
    });
    const spinners = page.spinners;
    expect(await page.change.change(NEW_PASSWORD, '')).toMatchObject({ ok: true });
    expect(await second).toMatchObject({ ok: false, failure: 'busy', cause: 'operations.inProgress' });
    expect(spinners).toEqual(['+passwordChange', '-passwordChange']);
    expect(get(page.user).password).toEqual(new TextEncoder().encode(NEW_PASSWORD));
    const added = { name: 'Added after both', key: 'KRUGKIDROVUWG2ZA' };
    expect(await page.tokens.addTokenConfig(record(page, added))).toMatchObject({ ok: true });
    page.close();
    expect(leftovers(files)).toEqual([]);
    const next = openPage(files);
    expect(await next.unlock.unlockVault(NEW_PASSWORD, null)).toBe(true);
    expect(next.vaultContents().map((token) => token.name)).toContain(added.name);
    next.close();
  });

  it('refuses while an earlier change waits to be restored, and keeps what it kept', async () => {
    const files = await vaultFiles();
    const page = await unlocked(files);
    // The vault still holds the new text of a change whose roll-back failed; its backup holds the old one.
    const stuck = files.get('secrets') ?? '';
    files.set(
      'pwd_change_journal',
      JSON.stringify({
        txid: 'wearlier001',
        phase: 'rollback',
        keys: ['secrets'],
        written: { secrets: await textDigest(stuck) },
      }),
    );
    files.set('bkp_wearlier001_secrets', stuck);
    expect(await page.change.change(NEW_PASSWORD, '')).toMatchObject({
      ok: false,
      failure: 'pendingRestore',
      backupsKept: true,
    });
    expect(leftovers(files)).toEqual(['bkp_wearlier001_secrets', 'pwd_change_journal']);
    expect(get(page.user).password).toEqual(new TextEncoder().encode(OLD_PASSWORD));
    page.close();
  });
});
