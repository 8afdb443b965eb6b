import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Platform } from '../../config/appConfig';
import { createStubUpdater, release } from '../../updates/testing/stubUpdater';
import { createUpdateStateStore } from '../../updates/updateState';
import { useEnglish } from '../shared/testContext';
import UpdateButton from './UpdateButton.svelte';

beforeEach(() => {
  useEnglish();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

async function renderButton(platform: Platform = 'desktop', props: Record<string, unknown> = {}) {
  const bridge = createStubUpdater();
  const appConfig = { platform };
  const updateState = createUpdateStateStore({ appConfig, appInfo: { version: '2.1.1' }, bridge });
  bridge.answers = [release('2.1.2')];
  await updateState.checkForUpdate();
  render(UpdateButton, {
    props,
    context: new Map<string, unknown>([
      ['appConfig', appConfig],
      ['updateState', updateState],
    ]),
  });
  return { bridge, updateState };
}

const updateButton = () => screen.queryByRole('button', { name: /Update now\.\.\.|New version\.\.\./ });
const dialogText = () => document.querySelector('dialog[open]')?.textContent ?? '';

describe('update button', () => {
  it('shows while a release is offered, with its version in the title', async () => {
    await renderButton('desktop', { text: 'updates.newVersionButton' });
    const button = updateButton();
    expect(button?.textContent).toContain('New version...');
    expect(button?.getAttribute('title')).toBe('New version available: 2.1.2');
  });

  it('shows nothing when no release is offered, nor on the web', async () => {
    const { bridge, updateState } = await renderButton();
    bridge.answers = [null];
    await updateState.checkForUpdate();
    await waitFor(() => expect(updateButton()).toBeNull());
    cleanup();
    await renderButton('web');
    expect(updateButton()).toBeNull();
  });

  it('asks again on press and confirms the version found then', async () => {
    const { bridge } = await renderButton();
    bridge.answers = [release('2.1.3', 2)];
    await fireEvent.click(updateButton()!);
    await waitFor(() => expect(dialogText()).toContain('Update ZEMO to a newer version'));
    expect(dialogText()).toContain('You are ready to update to new ZEMO version 2.1.3.');
    expect(bridge.calls).toEqual(['check', 'check']);

    await fireEvent.click(screen.getByRole('button', { name: 'Maybe later' }));
    await waitFor(() => expect(document.querySelector('dialog[open]')).toBeNull());
    expect(bridge.calls).toEqual(['check', 'check']);
    expect(updateButton()).not.toBeNull();
  });

  it('opens nothing when the check on press finds no release any more', async () => {
    const { bridge } = await renderButton();
    bridge.answers = [null];
    await fireEvent.click(updateButton()!);
    await waitFor(() => expect(updateButton()).toBeNull());
    expect(document.querySelector('dialog[open]')).toBeNull();
    expect(bridge.calls).toEqual(['check', 'check']);
  });

  it('shows the progress of the installation, then restarts', async () => {
    const { bridge } = await renderButton();
    bridge.answers = [release('2.1.2', 5)];
    bridge.install = {
      events: [
        { event: 'Started', data: { contentLength: 1000 } },
        { event: 'Progress', data: { chunkLength: 333 } },
      ],
      outcome: null,
      hold: true,
    };
    await fireEvent.click(updateButton()!);
    await waitFor(() => screen.getByRole('button', { name: 'Update now' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Update now' }));
    await waitFor(() => expect(dialogText()).toContain('Update in progress...'));
    expect(dialogText()).toContain('ZEMO is being updated right now.');
    expect(dialogText()).toContain('Download in progress...');
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('34');
    expect(updateButton()).toBeNull();

    // Escape does not close the dialog while the installation runs.
    await fireEvent.keyDown(document.querySelector('dialog')!, { key: 'Escape' });
    expect(dialogText()).toContain('Update in progress...');

    bridge.finishInstall();
    await waitFor(() => expect(bridge.calls).toContain('restart'));
    expect(dialogText()).toContain('Installed, waiting for restart...');
    expect(bridge.calls).toEqual(['check', 'check', 'downloadAndInstall:5', 'restart']);
  });

  it('shows a failure as text and offers the release again after Close', async () => {
    const { bridge } = await renderButton();
    bridge.answers = [release('2.1.2')];
    bridge.install.outcome = '`Download request failed with status: 502 <img src=x onerror="alert(1)">`';
    await fireEvent.click(updateButton()!);
    await waitFor(() => screen.getByRole('button', { name: 'Update now' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Update now' }));
    await waitFor(() => expect(dialogText()).toContain('That did not go well...'));
    expect(dialogText()).toContain('An error happened during this update, you will have to try again later.');
    expect(screen.getByTestId('update-error').textContent).toBe(
      '(`Download request failed with status: 502 <img src=x onerror="alert(1)">`)',
    );
    expect(document.querySelector('dialog img')).toBeNull();
    expect(bridge.calls).not.toContain('restart');

    await fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    await waitFor(() => expect(updateButton()).not.toBeNull());
    expect(document.querySelector('dialog[open]')).toBeNull();
  });

  it('leaves nothing open when a later check withdrew the release before the confirmation', async () => {
    const { bridge, updateState } = await renderButton();
    bridge.answers = [release('2.1.2')];
    await fireEvent.click(updateButton()!);
    await waitFor(() => screen.getByRole('button', { name: 'Update now' }));
    // The periodic check answers while the confirmation is open: no release any more.
    bridge.answers = [null];
    await updateState.checkForUpdate();
    await fireEvent.click(screen.getByRole('button', { name: 'Update now' }));
    await waitFor(() => expect(document.querySelector('dialog[open]')).toBeNull());
    expect(bridge.calls).toEqual(['check', 'check', 'check']);
  });

  it('shows a new installation in progress, not the failure of the one before', async () => {
    const { bridge } = await renderButton();
    bridge.answers = [release('2.1.2')];
    bridge.install.outcome = 'The signature verification failed';
    await fireEvent.click(updateButton()!);
    await waitFor(() => screen.getByRole('button', { name: 'Update now' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Update now' }));
    await waitFor(() => expect(dialogText()).toContain('That did not go well...'));
    await fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    await waitFor(() => expect(updateButton()).not.toBeNull());

    // Tried again while the feed cannot be reached: the check fails, the release stays on offer.
    bridge.answers = ['error sending request for url (https://updates.zemohq.io/)'];
    bridge.install = { events: [], outcome: null, hold: true };
    await fireEvent.click(updateButton()!);
    await waitFor(() => screen.getByRole('button', { name: 'Update now' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Update now' }));
    await waitFor(() => expect(dialogText()).toContain('Update in progress...'));
    expect(dialogText()).not.toContain('That did not go well...');
    expect(screen.queryByRole('button', { name: 'Close' })).toBeNull();
    bridge.finishInstall();
    await waitFor(() => expect(bridge.calls).toContain('restart'));
  });
});
