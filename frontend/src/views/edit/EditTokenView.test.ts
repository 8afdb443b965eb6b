import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { navigate, currentPath } from '../../shell/router';
import { createFakeTokens, createViewContext, tokenRecord, useEnglish } from '../shared/testContext';
import EditTokenView from './EditTokenView.svelte';

const KEY = 'JBSWY3DPEHPK3PXP';

beforeEach(() => {
  useEnglish();
  navigate('/edit');
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function renderEdit(name = 'Mail <b>') {
  const tokens = createFakeTokens([tokenRecord('a', name, KEY)]);
  const view = createViewContext(tokens);
  view.editedKey.set(tokens.getTokens('name')[0]);
  render(EditTokenView, { context: view.context });
  return { tokens, view };
}

const field = () => document.getElementById('key.name') as HTMLInputElement;
const save = () => document.getElementById('edit.save') as HTMLButtonElement;
const type = (text: string) => fireEvent.input(field(), { target: { value: text } });

describe('edit view', () => {
  it('says so when no token was chosen', () => {
    const view = createViewContext(createFakeTokens());
    render(EditTokenView, { context: view.context });
    expect(screen.getByText('No token to modify')).toBeTruthy();
  });

  it.each([
    ['Mail <b>', false],
    ['', false],
    ['   ', false],
    ['x'.repeat(51), false],
    ['Work mail', true],
    [' Mail <b> ', true],
  ])('offers to save "%s": %s', async (text, offered) => {
    renderEdit();
    await type(text);
    expect(save().getAttribute('aria-disabled')).toBe(offered ? null : 'true');
  });

  it('saves the trimmed name and returns to the list', async () => {
    const { tokens, view } = renderEdit();
    await type('  Work mail ');
    tokens.hold();
    await fireEvent.click(save());
    await fireEvent.click(save());
    tokens.release();
    await waitFor(() => expect(get(currentPath)).toBe('/'));
    expect(tokens.calls.filter((call) => call === 'update')).toHaveLength(1);
    expect(tokens.records[0].__decrypted?.name).toBe('Work mail');
    expect(view.toasts.map((toast) => toast.message)).toEqual(['Code successfully added.']);
  });

  it('stays with a danger toast when the rename fails', async () => {
    const { tokens, view } = renderEdit();
    tokens.failWith = new Error('vault not written');
    await type('Work mail');
    await fireEvent.click(save());
    await waitFor(() => expect(view.toasts).toHaveLength(1));
    expect(view.toasts[0].classes).toBe('qv-pill qv-pill-danger');
    expect(get(currentPath)).toBe('/edit');
  });

  it('pins at once, ignores a second press while the first runs, names the token as text', async () => {
    const { tokens, view } = renderEdit();
    tokens.hold();
    await fireEvent.click(screen.getByTestId('edit-pin'));
    expect(screen.getByTestId('edit-pin').getAttribute('aria-pressed')).toBe('true');
    await fireEvent.click(screen.getByTestId('edit-pin'));
    tokens.release();
    await waitFor(() => expect(view.toasts).toHaveLength(1));
    expect(tokens.calls.filter((call) => call === 'update')).toHaveLength(1);
    expect(tokens.records[0].pinned).toBe(true);
    expect(view.toasts[0].message).toBe(
      'Code <span class="qv-font-semibold">Mail &lt;b&gt;</span> added to favorites',
    );
  });

  it('puts the star back and shows a danger toast when pinning fails', async () => {
    const { tokens, view } = renderEdit();
    tokens.failWith = false;
    await fireEvent.click(screen.getByTestId('edit-pin'));
    await waitFor(() => expect(view.toasts).toHaveLength(1));
    expect(view.toasts[0].classes).toBe('qv-pill qv-pill-danger');
    expect(screen.getByTestId('edit-pin').getAttribute('aria-pressed')).toBe('false');
  });

  it('moves the token to the trash and returns to the list with a warning naming it', async () => {
    const { tokens, view } = renderEdit();
    await fireEvent.click(screen.getByTestId('edit-delete'));
    await waitFor(() => expect(get(currentPath)).toBe('/'));
    expect(tokens.records[0].lastOp).toBe(3);
    expect(view.toasts[0].classes).toBe('qv-pill qv-pill-warning');
    expect(view.toasts[0].message).toContain('Mail &lt;b&gt;');
  });
});
