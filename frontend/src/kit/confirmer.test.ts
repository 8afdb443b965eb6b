import './quietAnimations';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { writable } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import Confirmer from './Confirmer.svelte';
import {
  PasswordAttempts,
  confirmerPasswordAttempts,
  firstCard,
  textMatches,
  CONFIRM,
  PASSWORD,
} from './confirmer';
import type { ConfirmerConfiguration } from './confirmer';
import { trapTab } from './ui';

afterEach(() => {
  cleanup();
  confirmerPasswordAttempts.recordSuccess();
  vi.useRealTimers();
});

const confirmButton = () => screen.findByRole('button', { name: 'confirmer.buttonConfirm' });
const cancelButton = () => screen.findByRole('button', { name: 'confirmer.buttonCancel' });
const passwordInput = () => document.getElementById('password') as HTMLInputElement;

function deleteAll(overrides: Partial<ConfirmerConfiguration> = {}) {
  const onConfirmed = vi.fn();
  const onCancelled = vi.fn();
  const configuration: ConfirmerConfiguration = {
    subject: 'deleteAllData',
    withConfirm: true,
    withPasswordConfirm: true,
    textToType: 'ZEMO',
    isValidPassword: (typed) => typed === 'right password',
    onConfirmed,
    onCancelled,
    ...overrides,
  };
  return { configuration, onConfirmed, onCancelled };
}

function renderConfirmer(configuration: ConfirmerConfiguration, context = new Map<string, unknown>()) {
  return render(Confirmer, { props: { configuration }, context });
}

async function typeInto(element: HTMLInputElement, text: string) {
  element.value = text;
  await fireEvent.input(element);
}

describe('confirmer rules', () => {
  it.each([
    ['zemo', true],
    ['ZEMO', true],
    ['ZeMo', true],
    [' ZEMO', false],
    ['ZEMO ', false],
    ['ZEM', false],
    ['', false],
  ])('typed %j matches "ZEMO": %s', (typed, expected) => {
    expect(textMatches(typed, 'ZEMO')).toBe(expected);
  });

  it.each([
    [{ withConfirm: true, withPasswordConfirm: true }, CONFIRM],
    [{ withPasswordConfirm: true }, PASSWORD],
    [{}, null],
    [undefined, null],
  ])('first card of %j is %s', (configuration, card) => {
    expect(firstCard(configuration)).toBe(card);
  });

  it('refuses for the lock-out delay after the maximum of wrong passwords, then allows again', () => {
    const attempts = new PasswordAttempts(8, 30000);
    for (let i = 1; i < 8; i++) {
      expect(attempts.recordFailure(1000)).toBe(false);
    }
    expect(attempts.isLockedOut(1000)).toBe(false);
    expect(attempts.recordFailure(1000)).toBe(true);
    expect(attempts.isLockedOut(30999)).toBe(true);
    expect(attempts.isLockedOut(31000)).toBe(false);
    expect(attempts.recordFailure(31000)).toBe(false);
  });

  it('wraps Tab past a hidden element (a revealed password input), never onto it', () => {
    document.body.innerHTML =
      '<div id="root"><input id="hidden" style="visibility: hidden" /><button id="reveal"></button>' +
      '<button id="cancel"></button></div>';
    const root = document.getElementById('root') as HTMLElement;
    const press = (id: string, shiftKey: boolean) => {
      (document.getElementById(id) as HTMLElement).focus();
      const event = new KeyboardEvent('keydown', { key: 'Tab', shiftKey, cancelable: true });
      return { moved: trapTab(event, root), prevented: event.defaultPrevented };
    };
    expect(press('cancel', false)).toEqual({ moved: true, prevented: true });
    expect(document.activeElement?.id).toBe('reveal');
    expect(press('reveal', true)).toEqual({ moved: true, prevented: true });
    expect(document.activeElement?.id).toBe('cancel');
    document.body.innerHTML = '';
  });
});

describe('Confirmer', () => {
  beforeEach(() => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });

  it('delete-all: confirm stays disabled until the text is typed, then asks for the password', async () => {
    const { configuration, onConfirmed } = deleteAll();
    renderConfirmer(configuration);
    const typed = (await screen.findByLabelText('confirmer.typeConfirmerText')) as HTMLInputElement;
    expect((await confirmButton()).getAttribute('aria-disabled')).toBe('true');
    await fireEvent.click(await confirmButton());
    expect(screen.queryByRole('button', { name: 'confirmer.buttonConfirm' })).not.toBeNull();
    expect(passwordInput()).toBeNull();

    await typeInto(typed, ' ZEMO');
    expect((await confirmButton()).getAttribute('aria-disabled')).toBe('true');
    await typeInto(typed, 'zemo');
    expect((await confirmButton()).hasAttribute('aria-disabled')).toBe(false);
    await fireEvent.click(await confirmButton());

    await waitFor(() => expect(passwordInput()).not.toBeNull());
    await typeInto(passwordInput(), 'wrong');
    await fireEvent.click(await confirmButton());
    expect(screen.getByRole('alert').textContent?.trim()).toBe('password.invalidPassword');
    expect(onConfirmed).not.toHaveBeenCalled();

    // The next key press clears the error; Enter submits nothing.
    await fireEvent.keyDown(passwordInput(), { key: 'Enter' });
    expect(screen.queryByRole('alert')).toBeNull();
    await typeInto(passwordInput(), 'right password');
    await fireEvent.click(await confirmButton());
    expect(onConfirmed).toHaveBeenCalledOnce();
    await waitFor(() => expect(document.querySelector('dialog')).toBeNull());
  });

  it('a configuration with only the password flag opens on the password card', async () => {
    const { configuration } = deleteAll({ withConfirm: false });
    renderConfirmer(configuration);
    await waitFor(() => expect(passwordInput()).not.toBeNull());
    expect(screen.queryByLabelText('confirmer.typeConfirmerText')).toBeNull();
  });

  it('a password card without a password check counts as cancelled', async () => {
    const { configuration, onConfirmed, onCancelled } = deleteAll({
      withConfirm: false,
      isValidPassword: undefined,
    });
    renderConfirmer(configuration);
    await waitFor(() => expect(passwordInput()).not.toBeNull());
    await fireEvent.click(await confirmButton());
    expect(onCancelled).toHaveBeenCalledOnce();
    expect(onConfirmed).not.toHaveBeenCalled();
    await waitFor(() => expect(document.querySelector('dialog')).toBeNull());
  });

  it('after 8 wrong passwords in a row it refuses even the right one', async () => {
    const isValidPassword = vi.fn((typed: string) => typed === 'right password');
    const { configuration, onConfirmed } = deleteAll({ withConfirm: false, isValidPassword });
    renderConfirmer(configuration);
    await waitFor(() => expect(passwordInput()).not.toBeNull());
    for (let i = 0; i < 8; i++) {
      await typeInto(passwordInput(), 'wrong');
      await fireEvent.click(await confirmButton());
    }
    expect(screen.getByRole('alert').textContent?.trim()).toBe('passwordPrompt.tooManyAttempts');
    await typeInto(passwordInput(), 'right password');
    await fireEvent.click(await confirmButton());
    expect(isValidPassword).toHaveBeenCalledTimes(8);
    expect(onConfirmed).not.toHaveBeenCalled();
  });

  it('waits for a password check that answers later, runs it once per press and counts its failures', async () => {
    let answer: (valid: boolean) => void = () => undefined;
    const isValidPassword = vi.fn(() => new Promise<boolean>((resolve) => (answer = resolve)));
    const { configuration, onConfirmed } = deleteAll({ withConfirm: false, isValidPassword });
    renderConfirmer(configuration);
    await waitFor(() => expect(passwordInput()).not.toBeNull());
    await typeInto(passwordInput(), 'wrong');
    await fireEvent.click(await confirmButton());
    await fireEvent.click(await confirmButton());
    expect(isValidPassword).toHaveBeenCalledOnce();
    answer(false);
    expect((await screen.findByRole('alert')).textContent?.trim()).toBe('password.invalidPassword');
    for (let i = 0; i < 7; i++) {
      await fireEvent.click(await confirmButton());
      answer(false);
      await waitFor(() => expect(isValidPassword).toHaveBeenCalledTimes(i + 2));
    }
    await waitFor(() =>
      expect(screen.getByRole('alert').textContent?.trim()).toBe('passwordPrompt.tooManyAttempts'),
    );
    confirmerPasswordAttempts.recordSuccess();
    await fireEvent.click(await confirmButton());
    answer(true);
    await waitFor(() => expect(onConfirmed).toHaveBeenCalledOnce());
    await waitFor(() => expect(document.querySelector('dialog')).toBeNull());
  });

  it('a password check still running when the user cancels confirms nothing', async () => {
    let answer: (valid: boolean) => void = () => undefined;
    const isValidPassword = () => new Promise<boolean>((resolve) => (answer = resolve));
    const { configuration, onConfirmed, onCancelled } = deleteAll({ withConfirm: false, isValidPassword });
    renderConfirmer(configuration);
    await waitFor(() => expect(passwordInput()).not.toBeNull());
    await fireEvent.click(await confirmButton());
    await fireEvent.click(await cancelButton());
    answer(true);
    await waitFor(() => expect(onCancelled).toHaveBeenCalledOnce());
    expect(onConfirmed).not.toHaveBeenCalled();
  });

  it('a configuration with its own count of wrong passwords is refused by it and adds to it alone', async () => {
    const attempts = {
      isLockedOut: vi.fn(() => false),
      recordFailure: vi.fn(() => false),
      recordSuccess: vi.fn(),
    };
    const isValidPassword = vi.fn((typed: string) => typed === 'right password');
    const { configuration, onConfirmed } = deleteAll({ withConfirm: false, isValidPassword, attempts });
    renderConfirmer(configuration);
    await waitFor(() => expect(passwordInput()).not.toBeNull());
    await typeInto(passwordInput(), 'wrong');
    await fireEvent.click(await confirmButton());
    expect(attempts.recordFailure).toHaveBeenCalledOnce();
    attempts.isLockedOut.mockReturnValue(true);
    await typeInto(passwordInput(), 'right password');
    await fireEvent.click(await confirmButton());
    expect(screen.getByRole('alert').textContent?.trim()).toBe('passwordPrompt.tooManyAttempts');
    expect(isValidPassword).toHaveBeenCalledOnce();
    attempts.isLockedOut.mockReturnValue(false);
    await fireEvent.click(await confirmButton());
    expect(attempts.recordSuccess).toHaveBeenCalledOnce();
    expect(onConfirmed).toHaveBeenCalledOnce();
    // The confirmations' own count saw none of it.
    expect(confirmerPasswordAttempts.isLockedOut()).toBe(false);
  });

  it('Escape cancels; a new configuration opens the confirmation card again', async () => {
    const { configuration, onCancelled } = deleteAll();
    const { rerender } = renderConfirmer(configuration);
    const dialog = await waitFor(() => document.querySelector('dialog') as HTMLDialogElement);
    await fireEvent.keyDown(dialog, { key: 'Escape' });
    expect(onCancelled).toHaveBeenCalledOnce();
    await waitFor(() => expect(document.querySelector('dialog')).toBeNull());
    await rerender({ configuration: { ...configuration } });
    await waitFor(() => expect(document.querySelector('dialog')).not.toBeNull());
    expect(await cancelButton()).toBeTruthy();
  });

  it('a new configuration on the confirmation card starts with an empty type-to-confirm input', async () => {
    const { configuration } = deleteAll();
    const { rerender } = renderConfirmer(configuration);
    await typeInto((await screen.findByLabelText('confirmer.typeConfirmerText')) as HTMLInputElement, 'zemo');
    expect((await confirmButton()).hasAttribute('aria-disabled')).toBe(false);
    await rerender({ configuration: { ...configuration } });
    await waitFor(async () => expect((await confirmButton()).getAttribute('aria-disabled')).toBe('true'));
    const typed = screen.getByLabelText('confirmer.typeConfirmerText') as HTMLInputElement;
    expect(typed.value).toBe('');
  });

  it('a configuration with neither flag removes the dialog without calling onCancelled', async () => {
    const { configuration, onCancelled } = deleteAll();
    const { rerender } = renderConfirmer(configuration);
    await waitFor(() => expect(document.querySelector('dialog')).not.toBeNull());
    await rerender({ configuration: {} });
    await waitFor(() => expect(document.querySelector('dialog')).toBeNull());
    expect(onCancelled).not.toHaveBeenCalled();
  });

  it('defaults the message and the paragraph after the buttons when a password is asked for', async () => {
    const { configuration } = deleteAll({ textToType: undefined });
    renderConfirmer(configuration);
    await waitFor(() =>
      expect(screen.getAllByText('confirmer.withPasswordConfirmationMessage')).toHaveLength(2),
    );
  });

  it.each([
    ['succeeds', () => Promise.resolve(), true],
    ['fails', () => Promise.reject(new Error('cancelled by user')), false],
  ])('a biometric check that %s clears its in-progress flag', async (_name, authenticate, confirmed) => {
    const biometrics = writable({ info: null, available: true, inProgress: false });
    const context = new Map<string, unknown>([
      ['biometrics', biometrics],
      ['preferences', writable({ biometricsEnabled: true })],
    ]);
    const { configuration, onConfirmed } = deleteAll({ textToType: undefined });
    render(Confirmer, {
      props: { configuration, biometricAuth: { authenticate: vi.fn(authenticate) } },
      context,
    });
    await waitFor(() =>
      expect(screen.queryByRole('button', { name: 'confirmer.buttonConfirm' })).not.toBeNull(),
    );
    await fireEvent.click(await confirmButton());
    await waitFor(() =>
      expect(document.querySelector('dialog') === null || passwordInput() !== null).toBe(true),
    );
    let inProgress = true;
    biometrics.subscribe((state) => (inProgress = state.inProgress))();
    expect(inProgress).toBe(false);
    expect(onConfirmed).toHaveBeenCalledTimes(confirmed ? 1 : 0);
  });
});
