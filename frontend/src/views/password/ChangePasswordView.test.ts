import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { get, writable } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appConfig } from '../../config/appConfig';
import { createFeatureSettings } from '../../config/features';
import type { PasswordChangeOutcome } from '../../password/passwordChange';
import { passwordAttempts } from '../../session/passwordAttempts';
import { vaultLock } from '../../session/vaultLock';
import { currentPath, navigate } from '../../shell/router';
import type { ToastMessage } from '../../stores/index';
import { useEnglish } from '../shared/testContext';
import ChangePasswordView from './ChangePasswordView.svelte';

const CURRENT = 'the current password';
const NEXT = 'a brand new password';

// The transaction itself is tested on its own; here it answers what a test sets.
const change = vi.hoisted(() => ({
  calls: [] as [string, string][],
  outcome: { ok: true, announced: false, syncStateSaved: true } as unknown,
}));
vi.mock('../../password/passwordChange', () => ({
  createPasswordChange: () => ({
    change: async (password: string, hint: string) => {
      change.calls.push([password, hint]);
      return change.outcome;
    },
  }),
}));

beforeEach(() => {
  useEnglish();
  navigate('/passwordchange');
  passwordAttempts.recordSuccess();
  change.calls.length = 0;
  change.outcome = { ok: true, announced: false, syncStateSaved: true };
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function renderView() {
  const toasts: ToastMessage[] = [];
  const user = writable({ password: new TextEncoder().encode(CURRENT), passwordHint: '' });
  const context = new Map<string, unknown>([
    ['appConfig', appConfig],
    ['features', createFeatureSettings()],
    ['user', Object.assign(user, { storeHint: async () => {} })],
    ['tokens', {}],
    ['syncConfig', writable({})],
    ['storage', {}],
    ['busyState', { startSpinner: () => {}, stopSpinner: () => {} }],
    ['toastStore', { add: (toast: ToastMessage) => toasts.push(toast) }],
    ['syncManager', {}],
  ]);
  render(ChangePasswordView, { context });
  return { toasts, user };
}

const input = (id: string) => document.getElementById(id) as HTMLInputElement;
const changeButton = () => document.getElementById('passwordChange.change') as HTMLButtonElement;
const confirmButton = () =>
  within(document.querySelector('dialog') as HTMLElement).getByRole('button', { name: 'Change password' });
const enabled = () => changeButton().getAttribute('aria-disabled') !== 'true';

async function type(id: string, text: string) {
  await fireEvent.input(input(id), { target: { value: text } });
  await fireEvent.keyUp(input(id), { key: text.at(-1) ?? 'a' });
}

async function fill(previous: string, next: string, confirm = next) {
  await type('previousPassword', previous);
  await type('newPassword', next);
  await type('newPasswordConfirm', confirm);
}

describe('the form', () => {
  it('shows its four fields, no error before editing, and a disabled Change button', () => {
    renderView();
    for (const label of [
      'Current password',
      'New password to use',
      'Enter new password again',
      'Enter new password hint',
    ]) {
      expect(screen.getByText(label)).toBeTruthy();
    }
    expect(screen.getByText(/Please use at least 10 characters/)).toBeTruthy();
    expect(enabled()).toBe(false);
    expect(screen.queryByText('Current password is required')).toBeNull();
  });

  it.each([
    ['no current password', '', NEXT, NEXT, 'Current password is required'],
    [
      'a new password of 9 characters',
      CURRENT,
      '123456789',
      '123456789',
      'Please use at least 10 characters',
    ],
    [
      'the current password again',
      CURRENT,
      CURRENT,
      CURRENT,
      'New password is same as previous, nothing to do',
    ],
    [
      'a confirmation differing in case',
      CURRENT,
      NEXT,
      NEXT.toUpperCase(),
      'Passwords do not match, please try again.',
    ],
  ])('with %s the button stays disabled and says why', async (_case, previous, next, confirm, text) => {
    renderView();
    await type('previousPassword', 'x');
    await fill(previous, next, confirm);
    expect(screen.getByText(text)).toBeTruthy();
    expect(enabled()).toBe(false);
  });

  it('does not compare the current password while it is typed', async () => {
    renderView();
    await fill('not the password', NEXT);
    expect(screen.queryByText('Invalid password, cannot decrypt data')).toBeNull();
    expect(enabled()).toBe(true);
  });
});

describe('pressing Change', () => {
  it('with a wrong current password says so, counts it, and asks nothing', async () => {
    renderView();
    await fill('not the password', NEXT);
    await fireEvent.click(changeButton());
    expect(screen.getByText('Invalid password, cannot decrypt data')).toBeTruthy();
    expect(passwordAttempts.failures()).toBe(1);
    expect(screen.queryByText('Are you sure?')).toBeNull();
    // Editing the field takes the answer away.
    await type('previousPassword', 'not the password!');
    expect(screen.queryByText('Invalid password, cannot decrypt data')).toBeNull();
  });

  it('the ninth wrong password in a row locks out, and then even the right one is refused', async () => {
    renderView();
    await fill('not the password', NEXT);
    for (let press = 0; press < 9; press += 1) {
      await fireEvent.click(changeButton());
    }
    expect(screen.getByText(/Too many failed attempts/)).toBeTruthy();
    await type('previousPassword', CURRENT);
    await fireEvent.click(changeButton());
    expect(screen.getByText(/Too many failed attempts/)).toBeTruthy();
    expect(screen.queryByText('Are you sure?')).toBeNull();
  });

  it('with the right one asks to confirm; cancelling changes nothing', async () => {
    renderView();
    await fill(CURRENT, NEXT);
    await fireEvent.keyDown(input('newPasswordConfirm'), { key: 'Enter' });
    expect(screen.getByText('Are you sure?')).toBeTruthy();
    expect(screen.getByText('Changing password will affect the data stored on this device')).toBeTruthy();
    await fireEvent.click(screen.getByRole('button', { name: "Don't change" }));
    expect(screen.queryByText('Are you sure?')).toBeNull();
    expect(change.calls).toEqual([]);
  });

  it('confirmed, applies the new password and hint, says so and returns to settings', async () => {
    const { toasts } = renderView();
    await fill(CURRENT, NEXT);
    await type('newPasswordHint', 'my hint');
    await fireEvent.click(changeButton());
    await fireEvent.click(confirmButton());
    await waitFor(() => expect(get(currentPath)).toBe('/settings'));
    expect(change.calls).toEqual([[NEXT, 'my hint']]);
    expect(toasts).toEqual([
      { message: 'New password has been applied to data on this device', classes: 'qv-pill qv-pill-ok' },
    ]);
  });

  it.each([
    [
      'work copies',
      { failure: 'workCopies', cause: 'password.errorCreatingWorkCopies', backupsKept: false },
      'There was an error trying to change the password. Could not prepare the data for the new password, password not changed',
    ],
    [
      'a failed roll-back',
      { failure: 'restore', cause: 'password.failedRestoringBackups', backupsKept: true },
      'There was an error trying to change the password. Could not restore backups after a first error happened. Some data could not be put back',
    ],
    [
      'synchronisation not stopped',
      { failure: 'syncNotStopped', cause: null, backupsKept: false },
      'There was an error trying to change the password.',
    ],
  ])('a failure at %s shows its cause as a danger toast and keeps the form', async (_case, failure, text) => {
    change.outcome = { ok: false, detail: 'injected', ...failure } as PasswordChangeOutcome;
    const { toasts } = renderView();
    await fill(CURRENT, NEXT);
    await fireEvent.click(changeButton());
    await fireEvent.click(confirmButton());
    await waitFor(() => expect(toasts).toHaveLength(1));
    expect(toasts[0].classes).toBe('qv-pill qv-pill-danger');
    expect(toasts[0].message.startsWith(text)).toBe(true);
    expect(get(currentPath)).toBe('/passwordchange');
    expect(input('newPassword').value).toBe(NEXT);
  });
});

it('while a change from an earlier visit still runs, Change waits for it and compares nothing', async () => {
  let finish!: () => void;
  const earlier = vaultLock.hold(() => new Promise<void>((resolve) => (finish = resolve)));
  renderView();
  await fill('not the password', NEXT);
  expect(enabled()).toBe(false);
  await fireEvent.click(changeButton());
  expect(passwordAttempts.failures()).toBe(0);
  expect(screen.queryByText('Invalid password, cannot decrypt data')).toBeNull();
  finish();
  await earlier;
  await waitFor(() => expect(enabled()).toBe(true));
});

it('the typed passwords go with the lock', async () => {
  renderView();
  await fill(CURRENT, NEXT);
  vaultLock.lock();
  await waitFor(() => expect(input('previousPassword').value).toBe(''));
  expect(input('newPassword').value).toBe('');
});
