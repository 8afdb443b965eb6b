import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { writable } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appConfig } from '../../config/appConfig';
import { createFeatureSettings } from '../../config/features';
import { setLanguage } from '../../i18n/index';
import type { PreferencesValue, UserValue } from '../../shell/types';
import { storageFailure, storageSuccess } from '../../storage/index';
import { keepTypedAhead } from '../../shell/typedAhead';
import { resetListWarmUp } from '../list/listWarmUp';
import { useEnglish } from '../shared/testContext';
import { LANGUAGE_OPTIONS } from './languages';
import PasswordPromptView from './PasswordPromptView.svelte';

const GOOD = 'correct horse battery';
type Detail = { password: string; passwordHint: string | null };

interface Options {
  witness?: boolean;
  /** A vault is stored (with or without its witness). */
  vault?: boolean;
  /** The storage cannot tell what is stored. */
  unreadable?: boolean;
  hint?: string;
  invalidPassword?: boolean;
  failureCount?: number;
  dataDamaged?: boolean;
  damagedText?: string;
  userLanguage?: string;
  takeTypedAhead?: () => string;
}

function fakeHasKey(options: Options) {
  return async (key: string) => {
    if (options.unreadable) {
      return storageFailure('hasKey', key, 'Permission denied');
    }
    return storageSuccess(
      key === 'encrypt' ? Boolean(options.witness) : Boolean(options.vault ?? options.witness),
    );
  };
}

async function renderPrompt(options: Options = {}) {
  const sent: Detail[] = [];
  const prefs = writable<PreferencesValue>({
    userTheme: 'qv-light',
    userLanguage: options.userLanguage ?? '',
  });
  const setKey = vi.fn((key: string, value: unknown) => prefs.update((p) => ({ ...p, [key]: value })));
  const readAhead = vi.fn();
  const context = new Map<string, unknown>([
    ['appConfig', appConfig],
    ['features', createFeatureSettings()],
    ['storage', { subscribe: writable('ready').subscribe, hasKey: fakeHasKey(options), readAhead }],
    ['preferences', Object.assign(prefs, { load: async () => {}, setKey })],
    ['user', writable<UserValue>({ password: null, passwordHint: options.hint ?? '' })],
    ['bodySize', writable({ height: 800, width: 1024 })],
  ]);
  const view = render(PasswordPromptView, {
    context,
    props: {
      invalidPassword: options.invalidPassword ?? false,
      failureCount: options.failureCount ?? 0,
      dataDamaged: options.dataDamaged ?? false,
      damagedText: options.damagedText,
      onPasswordSet: (detail: Detail) => sent.push(detail),
      takeTypedAhead: options.takeTypedAhead,
    },
  });
  await screen.findByRole('heading', { level: 2 });
  return { ...view, sent, setKey, readAhead };
}

const byId = <T extends HTMLElement = HTMLInputElement>(id: string) =>
  document.getElementById(id) as T | null;
const type = (id: string, text: string) => fireEvent.input(byId(id)!, { target: { value: text } });
/** Enter in a field; true when the view let the default action happen. */
const enter = (id: string) => fireEvent.keyDown(byId(id)!, { key: 'Enter' });
const focusSettles = () => new Promise<void>((resolve) => queueMicrotask(resolve));

/** New-password mode up to the hint step, with both passwords typed. */
async function toHintStep(view: Awaited<ReturnType<typeof renderPrompt>>) {
  await type('passwordInput', GOOD);
  await type('passwordConfirmInput', GOOD);
  await fireEvent.click(byId('passwordContinue')!);
  expect(byId('passwordHintInput')).not.toBeNull();
  return view;
}

beforeEach(() => {
  useEnglish();
  appConfig.platform = 'web';
});

afterEach(() => {
  cleanup();
  appConfig.platform = 'web';
  vi.restoreAllMocks();
});

describe('keys typed before the prompt is drawn', () => {
  it.each([
    ['unlock', { witness: true }],
    ['new-password', {}],
  ])(
    'land in the first field in %s mode, which keeps the focus for the keys that follow',
    async (_mode, stored) => {
      const kept = keepTypedAhead(document);
      for (const key of 'desk pass 1') {
        document.body.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
      }
      await renderPrompt({ ...stored, takeTypedAhead: kept.take });
      await focusSettles();
      const first = byId('passwordInput')!;
      expect(first.value).toBe('desk pass 1');
      expect(document.activeElement).toBe(first);
      await type('passwordInput', 'desk pass 1234');
      expect(document.activeElement).toBe(first);
      expect(byId('passwordConfirmInput')?.value ?? '').toBe('');
      expect(kept.take()).toBe('');
    },
  );
});

describe('unlock mode (a witness record exists)', () => {
  it('asks for the password alone, focused, without the generator or the language choice', async () => {
    await renderPrompt({ witness: true });
    expect(screen.getByRole('heading', { level: 2 }).textContent).toContain('Welcome back!');
    expect(screen.getByText('Please sign-in with your password')).toBeTruthy();
    await focusSettles();
    expect(document.activeElement?.id).toBe('passwordInput');
    expect(screen.queryByTitle('Let ZEMO suggest a new password')).toBeNull();
    expect(byId('passwordConfirmInput')).toBeNull();
    expect(byId('passwordPromptDescription')).toBeNull();
    expect(document.querySelector('select[name="system.language"]')).toBeNull();
  });

  it('keeps Continue disabled while empty; the button sends any password, Enter only a long one', async () => {
    const view = await renderPrompt({ witness: true, hint: 'pets' });
    expect(byId('passwordContinue')?.getAttribute('aria-disabled')).toBe('true');
    await type('passwordInput', 'short');
    expect(byId('passwordContinue')?.getAttribute('aria-disabled')).toBeNull();
    expect(await enter('passwordInput')).toBe(false);
    expect(view.sent).toEqual([]);
    await fireEvent.click(byId('passwordContinue')!);
    expect(view.sent).toEqual([{ password: 'short', passwordHint: null }]);
    await type('passwordInput', GOOD);
    expect(await enter('passwordInput')).toBe(false);
    // Enter hands over the stored hint, so the shell sees no change to store.
    expect(view.sent[1]).toEqual({ password: GOOD, passwordHint: 'pets' });
  });

  it.each([
    [1, 'pets', false],
    [2, 'pets', false],
    [3, 'pets', true],
    [3, '', false],
  ])('after %i failures with hint %j shows the hint line: %s', async (failureCount, hint, shown) => {
    await renderPrompt({ witness: true, hint, invalidPassword: true, failureCount });
    const block = byId<HTMLElement>('invalidPassword');
    expect(block?.getAttribute('aria-live')).toBe('assertive');
    expect(block?.textContent).toContain(
      'Unable to decrypt the stored codes with this password. Please enter another one.',
    );
    expect(byId('passwordHintShown') !== null).toBe(shown);
  });

  it('shows the hint as text, never as markup', async () => {
    await renderPrompt({
      witness: true,
      hint: '<img src=x onerror=alert(1)>pets',
      invalidPassword: true,
      failureCount: 3,
    });
    const line = byId<HTMLElement>('passwordHintShown')!;
    expect(line.querySelector('img')).toBeNull();
    expect(line.querySelector('em')?.textContent).toBe('<img src=x onerror=alert(1)>pets');
    expect(line.textContent).toBe('Your password hint: <img src=x onerror=alert(1)>pets');
  });

  it('hides the failure message at the first key press until the next failure', async () => {
    const view = await renderPrompt({ witness: true, invalidPassword: true, failureCount: 1 });
    expect(byId('invalidPassword')).not.toBeNull();
    await fireEvent.keyDown(byId('passwordInput')!, { key: 'a' });
    expect(byId('invalidPassword')).toBeNull();
    await view.rerender({ invalidPassword: false, failureCount: 1 });
    await view.rerender({ invalidPassword: true, failureCount: 2 });
    expect(byId('invalidPassword')).not.toBeNull();
  });

  it.each([
    ['a vault to open', { witness: true }, 1],
    ['a first run', {}, 0],
  ])(
    'prepares the list and reads the vault while the password is typed only with %s',
    async (_what, options, drawn) => {
      resetListWarmUp();
      const { readAhead } = await renderPrompt(options);
      expect(screen.queryByTestId('list-warm-up')).toBeNull();
      expect(readAhead).not.toHaveBeenCalled();
      await type('passwordInput', 'correct');
      expect(screen.queryAllByTestId('list-warm-up')).toHaveLength(drawn);
      expect(readAhead.mock.calls).toEqual(drawn ? [['encrypt'], ['secrets']] : []);
      expect(document.activeElement?.id).toBe('passwordInput');
    },
  );

  it.each([
    [undefined, 'The stored data cannot be read'],
    ['io.encryptionFormatError', 'encrypted in a format that this version of ZEMO cannot read'],
  ])('says so when the stored data cannot be read (%s)', async (damagedText, shown) => {
    await renderPrompt({ witness: true, dataDamaged: true, damagedText });
    expect(screen.getByRole('alert').textContent).toContain(shown);
  });

  it.each([
    ['the witness is missing but a vault is stored', { vault: true }, false],
    ['the storage folder cannot be read', { unreadable: true }, true],
  ] as const)('asks for the existing password, never a new one, when %s', async (_name, options, alert) => {
    await renderPrompt(options);
    expect(screen.getByRole('heading', { level: 2 }).textContent).toContain('Welcome back!');
    expect(byId('passwordConfirmInput')).toBeNull();
    expect(
      screen.queryByRole('alert')?.textContent?.includes('The stored data cannot be read') ?? false,
    ).toBe(alert);
  });
});

describe('new-password mode (first run)', () => {
  it('explains the password, focuses the first field with the generator and describes it', async () => {
    await renderPrompt();
    expect(screen.getByRole('heading', { level: 2 }).textContent).toContain('Sign-in to ZEMO');
    expect(screen.getByText('ZEMO uses a password to safely store your codes.')).toBeTruthy();
    expect(byId('passwordPromptDescription')?.innerHTML).toContain('<strong>unique password</strong>');
    expect(byId('passwordInput')?.getAttribute('aria-describedby')).toBe('passwordPromptDescription');
    expect(screen.getByTitle('Let ZEMO suggest a new password')).toBeTruthy();
    await focusSettles();
    expect(document.activeElement?.id).toBe('passwordInput');
  });

  it('asks for the confirmation only from the tenth character on', async () => {
    await renderPrompt();
    const note = 'You will be asked to enter this password a second time before continuing.';
    expect(screen.getByText(note)).toBeTruthy();
    expect(byId('notAcceptablePassword')).toBeNull();
    await type('passwordInput', '123456789');
    expect(byId('notAcceptablePassword')?.textContent?.trim()).toBe('Please use at least 10 characters');
    expect(byId('passwordConfirmInput')).toBeNull();
    await type('passwordInput', '1234567890');
    expect(screen.queryByText(note)).toBeNull();
    expect(byId('notAcceptablePassword')).toBeNull();
    const confirm = byId('passwordConfirmInput')!;
    expect(screen.getByText('Please enter your password again to confirm')).toBeTruthy();
    expect(confirm.getAttribute('aria-describedby')).toBe('passwordPromptDescription');
    await focusSettles();
    expect(document.activeElement).not.toBe(confirm);
  });

  it('offers Continue only while both passwords match; Enter then moves on as well', async () => {
    await renderPrompt();
    await type('passwordInput', GOOD);
    await type('passwordConfirmInput', `${GOOD}!`);
    expect(byId('notSamePassword')?.textContent?.trim()).toBe('Passwords do not match, please try again.');
    expect(byId('passwordContinue')).toBeNull();
    expect(await enter('passwordConfirmInput')).toBe(false);
    expect(byId('passwordHintInput')).toBeNull();
    await type('passwordConfirmInput', GOOD);
    expect(byId('notSamePassword')).toBeNull();
    expect(byId('passwordContinue')).not.toBeNull();
    expect(await enter('passwordInput')).toBe(false);
    expect(byId('passwordHintInput')).not.toBeNull();
  });

  it('hides Continue while a failed attempt is reported, until a key is pressed', async () => {
    await renderPrompt({ invalidPassword: true, failureCount: 0 });
    await type('passwordInput', GOOD);
    await type('passwordConfirmInput', GOOD);
    expect(byId('invalidPassword')).not.toBeNull();
    expect(byId('passwordContinue')).toBeNull();
    await fireEvent.keyDown(byId('passwordConfirmInput')!, { key: 'End' });
    expect(byId('passwordContinue')).not.toBeNull();
  });

  it('asks for an optional hint, focused, and sends both with Continue or Enter', async () => {
    const view = await toHintStep(await renderPrompt());
    expect(byId('passwordInput')).toBeNull();
    expect(screen.getByText('You can enter a password hint to help you remember your password')).toBeTruthy();
    expect(
      screen.getByText('This is optional. ZEMO will show you this hint if enter a wrong password'),
    ).toBeTruthy();
    const hint = byId('passwordHintInput')!;
    expect(hint.getAttribute('aria-label')).toBe('Password hint');
    await focusSettles();
    expect(document.activeElement).toBe(hint);
    await type('passwordHintInput', 'pets');
    await fireEvent.click(byId('passwordContinue')!);
    expect(await enter('passwordHintInput')).toBe(false);
    expect(view.sent).toEqual([
      { password: GOOD, passwordHint: 'pets' },
      { password: GOOD, passwordHint: 'pets' },
    ]);
  });

  it.each(['ios', 'android'] as const)('does not focus the hint field on %s', async (platform) => {
    appConfig.platform = platform;
    await toHintStep(await renderPrompt());
    await focusSettles();
    expect(document.activeElement?.id).not.toBe('passwordHintInput');
  });

  it('goes back from the hint step keeping both passwords and the typed hint', async () => {
    const view = await toHintStep(await renderPrompt());
    await type('passwordHintInput', 'pets');
    await fireEvent.click(screen.getByText('Go back'));
    expect(byId('passwordHintInput')).toBeNull();
    expect(byId('passwordInput')?.value).toBe(GOOD);
    expect(byId('passwordConfirmInput')?.value).toBe(GOOD);
    await focusSettles();
    expect(document.activeElement?.id).toBe('passwordInput');
    await fireEvent.click(byId('passwordContinue')!);
    expect(byId('passwordHintInput')?.value).toBe('pets');
    await enter('passwordHintInput');
    expect(view.sent).toEqual([{ password: GOOD, passwordHint: 'pets' }]);
  });

  it('offers the 22 languages by their own names, the active one chosen, and described', async () => {
    setLanguage('fr');
    await renderPrompt();
    const select = document.querySelector('select[name="system.language"]') as HTMLSelectElement;
    expect(select.getAttribute('aria-describedby')).toBe('init-language-select');
    expect(byId('init-language-select')?.textContent).toContain('Language change is taken into account');
    expect([...select.options].map((option) => option.textContent?.trim())).toEqual(
      LANGUAGE_OPTIONS.map((option) => option.text),
    );
    // The page marks the choice; which option the element then shows is the browser's part (see the browser tests).
    const marked = [...select.options].filter((option) => option.hasAttribute('selected'));
    expect(marked.map((option) => option.textContent?.trim())).toEqual(['Français']);
  });

  it('stores a different language at once and ignores the active one', async () => {
    const view = await renderPrompt();
    const select = document.querySelector('select[name="system.language"]') as HTMLSelectElement;
    const indexOf = (code: string) => String(LANGUAGE_OPTIONS.findIndex((option) => option.value === code));
    await fireEvent.change(select, { target: { value: indexOf('en') } });
    expect(view.setKey).not.toHaveBeenCalled();
    await fireEvent.change(select, { target: { value: indexOf('de') } });
    expect(view.setKey).toHaveBeenCalledExactlyOnceWith('userLanguage', 'de');
  });

  it('shows the language select in the hint step too', async () => {
    await toHintStep(await renderPrompt());
    await waitFor(() => expect(document.querySelector('select[name="system.language"]')).not.toBeNull());
  });
});
