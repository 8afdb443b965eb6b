import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { OP_DELETED } from '../../config/appConfig';
import { parseMigrationUri } from '../../migration/migrationUri';
import { currentPath, navigate } from '../../shell/router';
import { createFakeTokens, createViewContext, tokenRecord, useEnglish } from '../shared/testContext';
import ExportGoogleQrCodesView from './ExportGoogleQrCodesView.svelte';

const drawn = vi.hoisted(() => ({ links: [] as string[], built: 0 }));
vi.mock('../../migration/migrationUri', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../../migration/migrationUri')>();
  return {
    ...actual,
    buildMigrationUri: (...args: Parameters<typeof actual.buildMigrationUri>) => {
      drawn.built += 1;
      return actual.buildMigrationUri(...args);
    },
  };
});
vi.mock('../../migration/qrSvg', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../../migration/qrSvg')>();
  return {
    ...actual,
    qrCodeSvg: (link: string) => {
      drawn.links.push(link);
      return actual.qrCodeSvg(link);
    },
  };
});

const KEY = 'JBSWY3DPEHPK3PXP';

beforeEach(() => {
  useEnglish();
  navigate('/exportgoogle/qrcodes');
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function renderPages(
  records = Array.from({ length: 23 }, (_, index) => tokenRecord(`id${index}`, `T${index}`, KEY)),
) {
  const view = createViewContext(createFakeTokens(records));
  render(ExportGoogleQrCodesView, { context: view.context });
  return view;
}

const label = () => screen.getByTestId('export-page-label').textContent;
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const disabled = (name: string) => button(name).getAttribute('aria-disabled') === 'true';

describe('export QR pages', () => {
  it('shows 23 tokens as three pages and moves between them', async () => {
    renderPages();
    await screen.findByTestId('export-qrcode');
    expect(label()).toBe('1 / 3');
    expect([disabled('Previous'), disabled('Next')]).toEqual([true, false]);
    const first = screen.getByTestId('export-qrcode').innerHTML;
    expect(first).toMatch(/^<svg xmlns="http:\/\/www.w3.org\/2000\/svg" viewBox="0 0 \d+ \d+">/);
    await fireEvent.click(button('Next'));
    await fireEvent.click(button('Next'));
    expect(label()).toBe('3 / 3');
    expect([disabled('Previous'), disabled('Next')]).toEqual([false, true]);
    await fireEvent.click(button('Previous'));
    expect(label()).toBe('2 / 3');
    expect(screen.getByTestId('export-qrcode').innerHTML).not.toBe(first);
  });

  it('draws the first code in its first drawing, with no placeholder before it', async () => {
    const added: string[] = [];
    const observer = new MutationObserver((records) => {
      for (const record of records) {
        for (const node of record.addedNodes) {
          added.push(node.nodeName.toLowerCase());
        }
      }
    });
    observer.observe(document.body, { childList: true, subtree: true });
    renderPages();
    await screen.findByTestId('export-qrcode');
    observer.disconnect();
    expect(added).not.toContain('section');
  });

  it('names a token left out, as text, and draws the others', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const view = renderPages([tokenRecord('a', '<b>Empty</b>', '--'), tokenRecord('b', 'Fine', KEY)]);
    await screen.findByTestId('export-qrcode');
    expect(label()).toBe('1 / 1');
    expect(view.toasts.map((toast) => toast.message)).toEqual([
      '&lt;b&gt;Empty&lt;/b&gt; has no usable key and was left out of the QR codes.',
    ]);
  });

  it("takes the tokens in the list's order, the user's sort", async () => {
    const tokens = createFakeTokens([tokenRecord('a', 'A', KEY)]);
    const view = createViewContext(tokens);
    view.preferences.update((value) => ({ ...value, sortMethod: '-name' }));
    tokens.calls.length = 0;
    render(ExportGoogleQrCodesView, { context: view.context });
    await screen.findByTestId('export-qrcode');
    // The records themselves: no display copy of every token of the vault is made.
    expect(tokens.calls).toEqual(['getLiveRecords:-name']);
  });

  it('builds and draws only the page shown: the first at once, each other one when it is first shown', async () => {
    drawn.links = [];
    drawn.built = 0;
    renderPages(Array.from({ length: 2000 }, (_, index) => tokenRecord(`id${index}`, `T${index}`, KEY)));
    await screen.findByTestId('export-qrcode');
    expect(label()).toBe('1 / 200');
    expect([drawn.built, drawn.links.length]).toEqual([1, 1]);
    await fireEvent.click(button('Next'));
    expect(label()).toBe('2 / 200');
    expect([drawn.built, drawn.links.length]).toEqual([2, 2]);
    expect(parseMigrationUri(drawn.links[1]).map((account) => account.name)).toEqual(
      Array.from({ length: 10 }, (_, index) => `T${10 + index}`),
    );
    await fireEvent.click(button('Previous'));
    expect([drawn.built, drawn.links.length]).toEqual([2, 2]);
  });

  it('returns to the settings when no token can be shown', async () => {
    renderPages([tokenRecord('a', 'Gone', KEY, { lastOp: OP_DELETED })]);
    await waitFor(() => expect(get(currentPath)).toBe('/settings'));
  });
});
