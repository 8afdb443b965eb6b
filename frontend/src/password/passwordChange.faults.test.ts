// The password change under faults: every write of a change fails once, and the process ends after every write.
// After each case exactly one of the two passwords opens the complete vault (every token's name and key), the
// other is refused whichever is typed first, the witness agrees, and once the change or its recovery has finished
// no copy or journal is left.
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { appConfig } from '../config/appConfig';
import { utf8Encode } from '../crypto/index';
import { vaultCandidateCrypto } from '../shell/candidateCrypto';
import { checkWitness } from '../shell/witness';
import { CHANGE_JOURNAL_KEY } from './changeJournal';
import {
  FIXTURE_TOKENS,
  leftovers,
  NEW_PASSWORD,
  OLD_PASSWORD,
  openPage,
  vaultFiles,
  type ChangePage,
  type FixtureToken,
} from './testing/changePage';
import type { WriteRecord } from './testing/faultyDriver';

// The same derivations with fewer rounds: the table runs well over a hundred unlocks and changes.
vi.mock('../crypto/constants', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../crypto/constants')>();
  return { ...actual, PBKDF2_ITERATIONS: Object.freeze({ 2: 1000, 3: 1000, 4: 1000 }) };
});

const TXID = 'wfaulttab01';
const HINT = 'the new hint';
const byName = (a: FixtureToken, b: FixtureToken) => a.name.localeCompare(b.name);
const EXPECTED = [...FIXTURE_TOKENS].sort(byName);

let fixture: Map<string, string>;
/** The writes of a change that meets no fault, in order. */
let plan: WriteRecord[];

beforeAll(async () => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  fixture = await vaultFiles();
  const page = await unlockedPage(new Map(fixture));
  page.driver.arm({});
  expect(await page.change.change(NEW_PASSWORD, HINT)).toMatchObject({ ok: true });
  plan = [...page.driver.writes];
  page.close();
});

async function unlockedPage(files: Map<string, string>) {
  const page = openPage(files, { txid: TXID });
  expect(await page.unlock.unlockVault(OLD_PASSWORD, null)).toBe(true);
  return page;
}

/** The vault's files after a change whose process ended once `count` writes of its plan had landed. */
async function changeCutAfter(count: number): Promise<Map<string, string>> {
  const files = new Map(fixture);
  const page = await unlockedPage(files);
  page.driver.arm({ crashAfterWrites: count });
  void page.change.change(NEW_PASSWORD, HINT);
  await page.driver.crashed;
  page.close();
  return files;
}

/** Whether the change is made once the first `count` writes of the plan have landed: the witness is written. */
function madeAfter(count: number): boolean {
  return plan.slice(0, count).some((write) => write.key === appConfig.witnessStorageKey);
}

/** The step a write belongs to, as the outcome of a change that fails on it names it. */
function stepOf(index: number): string {
  const write = plan[index];
  if (write.key === CHANGE_JOURNAL_KEY || write.key.startsWith('bkp_')) {
    return 'backups';
  }
  return madeAfter(index) ? 'ok' : 'commit';
}

const label = (index: number) => `${index + 1}: ${plan[index].key} (${stepOf(index)})`;

/** Saves one more token from the page, as the add view does. */
async function saveToken(page: ChangePage, token: FixtureToken) {
  const record = page.tokens.getTokens()[0];
  const saved = await page.tokens.addTokenConfig({
    ...record,
    id: crypto.randomUUID(),
    __decrypted: { ...record.__decrypted!, name: token.name, key: token.key },
  });
  expect(saved.ok).toBe(true);
}

/**
 * Opens with `opens`, shows every token, and refuses `refused`; the witness and the sync flags agree.
 * `refusedFirst`: the refused password is typed first, as a user who does not know how far the change came would.
 */
async function expectOnlyOpens(
  files: Map<string, string>,
  opens: string,
  refused: string,
  refusedFirst = false,
) {
  if (refusedFirst) {
    const first = openPage(files);
    expect(await first.unlock.unlockVault(refused, null)).toBe(false);
    first.close();
  }
  const page = openPage(files);
  expect(await page.unlock.unlockVault(opens, null)).toBe(true);
  expect(page.vaultContents()).toEqual(EXPECTED);
  const announced = opens === NEW_PASSWORD;
  expect(page.syncConfig.isDamaged()).toBe(false);
  expect(page.syncFlags()).toEqual({ isLocalStateDirty: announced, hasPasswordChange: announced });
  page.close();
  const witness = JSON.parse(files.get(appConfig.witnessStorageKey) ?? 'null');
  const verdict = (password: string) =>
    checkWitness(vaultCandidateCrypto, witness, utf8Encode(password), appConfig.witnessValue);
  expect(await verdict(opens)).toBe('match');
  expect(await verdict(refused)).toBe('mismatch');
  const other = openPage(files);
  expect(await other.unlock.unlockVault(refused, null)).toBe(false);
  other.close();
  expect(leftovers(files)).toEqual([]);
}

describe('the plan of a change', () => {
  it('writes the journal, each backup, the journal again, then each key, the witness last', () => {
    const keys = plan.map((write) => write.key);
    const covered = ['secrets', 'sync_config', 'user_config', 'encrypt'];
    expect(keys[0]).toBe(CHANGE_JOURNAL_KEY);
    expect(keys.slice(1, 5).sort()).toEqual(covered.map((key) => `bkp_${TXID}_${key}`).sort());
    expect(keys.slice(5)).toEqual([CHANGE_JOURNAL_KEY, ...covered]);
  });
});

describe('the process ends after a write', () => {
  // k = 0: before the first write; k = plan.length: after the last one.
  const counts = () => Array.from({ length: plan.length + 1 }, (_, count) => count);

  it('at every point, the old password opens the complete vault until the witness is written, then the new', async () => {
    for (const count of counts()) {
      const files = await changeCutAfter(count);
      const [opens, refused] = madeAfter(count) ? [NEW_PASSWORD, OLD_PASSWORD] : [OLD_PASSWORD, NEW_PASSWORD];
      try {
        await expectOnlyOpens(new Map(files), opens, refused, true);
        await expectOnlyOpens(files, opens, refused);
      } catch (error) {
        const where = `crash after ${count} writes (${madeAfter(count) ? 'made' : 'not made'})`;
        throw new Error(`${where}: ${(error as Error).message}`, { cause: error });
      }
    }
  });

  it('a recovery that is itself cut short is finished by the next unlock', async () => {
    const commitStart = plan.findIndex((_, index) => stepOf(index) === 'commit');
    expect(commitStart).toBeGreaterThan(0);
    const files = await changeCutAfter(commitStart + 2);
    for (let count = 1; leftovers(files).length > 0 && count < 10; count += 1) {
      const recovering = openPage(files);
      recovering.driver.arm({ crashAfterWrites: 1 });
      // Cut short at its first write; an unlock left with nothing to write ends on its own.
      await Promise.race([recovering.driver.crashed, recovering.unlock.unlockVault(OLD_PASSWORD, null)]);
      recovering.close();
    }
    await expectOnlyOpens(files, OLD_PASSWORD, NEW_PASSWORD);
  });
});

describe('a key that cannot be read after a crash', () => {
  it('gets its backup back when the change is not made, and the old password opens everything', async () => {
    const firstReplaced = plan.findIndex((_, index) => stepOf(index) === 'commit');
    const files = await changeCutAfter(firstReplaced + 1);
    expect(plan[firstReplaced].key).toBe(appConfig.storageKey);
    files.set(appConfig.syncConfigStorageKey, '{"damaged');
    await expectOnlyOpens(files, OLD_PASSWORD, NEW_PASSWORD, true);
  });
});

describe('a write fails', () => {
  it('at every write, the change succeeds or fails with its cause, and nothing is lost', async () => {
    const causes = new Set<string>();
    for (let index = 0; index < plan.length; index += 1) {
      const files = new Map(fixture);
      const page = await unlockedPage(files);
      page.driver.arm({ failWrites: [index + 1] });
      const outcome = await page.change.change(NEW_PASSWORD, HINT);
      const step = stepOf(index);
      try {
        if (step === 'ok') {
          expect(outcome.ok).toBe(true);
          page.close();
          await expectOnlyOpens(files, NEW_PASSWORD, OLD_PASSWORD);
          continue;
        }
        expect(outcome).toMatchObject({ ok: false, failure: step, backupsKept: false });
        if (!outcome.ok) {
          causes.add(String(outcome.cause));
        }
        // A change that failed leaves the session on the old password, and nothing behind.
        expect(page.user.dump().password).toEqual(utf8Encode(OLD_PASSWORD));
        expect(leftovers(files)).toEqual([]);
        page.close();
        await expectOnlyOpens(files, OLD_PASSWORD, NEW_PASSWORD);
      } catch (error) {
        throw new Error(`write ${label(index)}: ${(error as Error).message}`, { cause: error });
      }
    }
    expect([...causes].sort()).toEqual(['password.failedEnablingCopies', 'password.failedMakingBackups']);
  });

  it('an existence test that cannot tell fails the change before anything is copied', async () => {
    const files = new Map(fixture);
    const page = await unlockedPage(files);
    const before = new Map(files);
    page.driver.arm({ failHasKey: (key) => key === appConfig.userStorageKey });
    expect(await page.change.change(NEW_PASSWORD, HINT)).toMatchObject({
      ok: false,
      failure: 'workCopies',
      cause: 'password.errorCreatingWorkCopies',
    });
    expect(files).toEqual(before);
    page.close();
    await expectOnlyOpens(files, OLD_PASSWORD, NEW_PASSWORD);
  });
});

describe('a change made whose copies could not be removed', () => {
  const added = { name: 'Added after the change', key: 'KRUGKIDROVUWG2ZA' };

  async function changedThenSaved(files: Map<string, string>) {
    const page = await unlockedPage(files);
    page.driver.arm({ failRemovals: true });
    expect(await page.change.change(NEW_PASSWORD, HINT)).toMatchObject({ ok: true });
    expect(leftovers(files)).toContain(CHANGE_JOURNAL_KEY);
    await saveToken(page, added);
    return page;
  }

  it('stays made: the old password undoes nothing, the new one opens every token saved since', async () => {
    const files = new Map(fixture);
    (await changedThenSaved(files)).close();
    const old = openPage(files);
    expect(await old.unlock.unlockVault(OLD_PASSWORD, null)).toBe(false);
    old.close();
    const next = openPage(files);
    expect(await next.unlock.unlockVault(NEW_PASSWORD, null)).toBe(true);
    expect(next.vaultContents()).toEqual([...FIXTURE_TOKENS, added].sort(byName));
    next.close();
    expect(leftovers(files)).toEqual([]);
  });

  it('does not stop another change in the same session', async () => {
    const files = new Map(fixture);
    const page = await changedThenSaved(files);
    page.driver.arm({});
    expect(await page.change.change(OLD_PASSWORD, '')).toMatchObject({ ok: true });
    page.close();
    expect(leftovers(files)).toEqual([]);
    const next = openPage(files);
    expect(await next.unlock.unlockVault(OLD_PASSWORD, null)).toBe(true);
    expect(next.vaultContents()).toEqual([...FIXTURE_TOKENS, added].sort(byName));
    next.close();
  });
});

describe('a roll-back that cannot copy a backup back', () => {
  // Replacing sync_config fails, then copying the backup of secrets back over its new text fails too.
  const failing = (key: string, attempt: number) =>
    (key === 'sync_config' && attempt === 1) || (key === 'secrets' && attempt === 2);

  it('keeps that backup, says so, and the next unlock with the old password restores it', async () => {
    const files = new Map(fixture);
    const page = await unlockedPage(files);
    page.driver.arm({ failWrite: failing });
    const outcome = await page.change.change(NEW_PASSWORD, HINT);
    expect(outcome).toMatchObject({
      ok: false,
      failure: 'restore',
      cause: 'password.failedRestoringBackups',
      backupsKept: true,
    });
    expect(leftovers(files)).toContain(`bkp_${TXID}_secrets`);
    expect(JSON.parse(files.get(CHANGE_JOURNAL_KEY) ?? '{}').phase).toBe('rollback');
    page.close();
    // The new password is no way in: the change was reported as not made.
    const refused = openPage(new Map(files));
    expect(await refused.unlock.unlockVault(NEW_PASSWORD, null)).toBe(false);
    refused.close();
    await expectOnlyOpens(files, OLD_PASSWORD, NEW_PASSWORD);
  });

  it('a token saved afterwards under the old password is kept by that restore', async () => {
    const files = new Map(fixture);
    const page = await unlockedPage(files);
    page.driver.arm({ failWrite: failing });
    await page.change.change(NEW_PASSWORD, HINT);
    const added = { name: 'Added after', key: 'KRUGKIDROVUWG2ZA' };
    await saveToken(page, added);
    page.close();
    const next = openPage(files);
    expect(await next.unlock.unlockVault(OLD_PASSWORD, null)).toBe(true);
    expect(next.vaultContents()).toEqual([...FIXTURE_TOKENS, added].sort(byName));
    next.close();
    expect(leftovers(files)).toEqual([]);
  });
});

describe('a journal that this application did not write', () => {
  it.each([
    ['a key outside the covered ones', { txid: 'wabcdefghij', phase: 'commit', keys: ['secrets', 'other'] }],
    ['a malformed id', { txid: '../../x', phase: 'commit', keys: ['secrets'] }],
    ['an unknown phase', { txid: 'wabcdefghij', phase: 'later', keys: ['secrets'] }],
  ])('naming %s is ignored and kept as it is', async (_name, journal) => {
    const files = new Map(fixture);
    files.set(CHANGE_JOURNAL_KEY, JSON.stringify(journal));
    const page = openPage(files);
    expect(await page.unlock.unlockVault(OLD_PASSWORD, null)).toBe(true);
    expect(page.vaultContents()).toEqual(EXPECTED);
    expect(JSON.parse(files.get(CHANGE_JOURNAL_KEY) ?? 'null')).toEqual(journal);
    page.close();
  });
});
