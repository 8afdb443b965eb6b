import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { OP_DELETED, OP_UNDELETED } from '../../config/appConfig';
import { formatCode, totpCode } from '../../tokens/totp';
import { setClipboard } from '../shared/copyCode';
import { brandImages } from './brandImages';
import { createFakeTokens, createViewContext, tokenRecord, useEnglish } from '../shared/testContext';
import TokenListView from './TokenListView.svelte';

const KEY = 'JBSWY3DPEHPK3PXP';
const PERIOD_START = Date.UTC(2025, 0, 1, 12, 0, 0);
let copied: string[];

beforeEach(() => {
  useEnglish();
  copied = [];
  setClipboard({ write: async ({ string }) => void copied.push(string) });
  vi.useFakeTimers({ toFake: ['Date', 'setTimeout', 'clearTimeout'] });
  vi.setSystemTime(PERIOD_START + 3000);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  cleanup();
  setClipboard(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function renderList(
  records = [tokenRecord('a', 'Alpha', KEY), tokenRecord('b', '<img src=x onerror=alert(1)>', KEY)],
) {
  const tokens = createFakeTokens(records);
  const view = createViewContext(tokens);
  render(TokenListView, { context: view.context });
  return { tokens, view };
}

const card = (name: string) => screen.getByText(name, { exact: true }).closest('button') as HTMLButtonElement;

describe('token list', () => {
  it('draws names from data as text on the cards and in the toasts', async () => {
    const name = '<img src=x onerror=alert(1)>';
    const { view } = renderList([tokenRecord('b', name, KEY, { pinned: true })]);
    expect(card(name)).toBeTruthy();
    expect(document.querySelector('[data-testid="token-grid"] img')).toBeNull();
    await fireEvent.click(screen.getByTestId('token-pinned'));
    await waitFor(() => expect(view.toasts).toHaveLength(1));
    expect(view.toasts[0].message).toContain('&lt;img src=x onerror=alert(1)&gt;');
    expect(view.toasts[0].message).not.toContain('<img');
  });

  it('copies the code of the current period even when the shown one has expired', async () => {
    const { tokens } = renderList();
    vi.setSystemTime(PERIOD_START + 95_000);
    await fireEvent.click(card('Alpha'));
    await waitFor(() => expect(copied).toEqual([totpCode(KEY, 30, PERIOD_START + 95_000)]));
    expect(totpCode(KEY, 30, PERIOD_START)).not.toBe(copied[0]);
    expect(tokens.calls).toContain('refresh:name');
  });

  it('moves the copied mark to the last card copied and clears it after 6 seconds', async () => {
    renderList([tokenRecord('a', 'Alpha', KEY), tokenRecord('b', 'Beta', KEY)]);
    await fireEvent.click(card('Alpha'));
    await vi.advanceTimersByTimeAsync(3000);
    await fireEvent.keyDown(card('Beta'), { key: 'Enter' });
    await waitFor(() => expect(screen.getAllByRole('status')).toHaveLength(1));
    expect(card('Beta').parentElement?.textContent).toContain('Copied');
    await vi.advanceTimersByTimeAsync(5900);
    expect(screen.queryByRole('status')).not.toBeNull();
    await vi.advanceTimersByTimeAsync(200);
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('tells an empty vault from a search that matches nothing', async () => {
    const { view } = renderList();
    view.searchTerm.set('zzz');
    await waitFor(() => expect(document.querySelectorAll('[data-token-id]')).toHaveLength(0));
    expect(screen.getByTestId('token-grid')).toBeTruthy();
    expect(screen.queryByTestId('empty-list')).toBeNull();
    view.searchTerm.set('ALP');
    await waitFor(() => expect(document.querySelectorAll('[data-token-id]')).toHaveLength(1));
    // Ids follow the place in the whole list, not in the filtered one.
    expect(card('Alpha').id).toBe('token-0');
  });

  it('a search hands the drawn cards their new records, and a focused card whose record goes lets the focus go', async () => {
    const { view } = renderList([
      tokenRecord('a', 'Alpha', KEY),
      tokenRecord('b', 'Beta', KEY, { pinned: true }),
      tokenRecord('c', 'Gamma', 'GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ'),
    ]);
    // Pinned, Beta comes first: its card is the one that shows the first match of the search.
    card('Beta').focus();
    expect(document.activeElement).toBe(card('Beta'));
    view.searchTerm.set('gam');
    await waitFor(() => expect(document.querySelectorAll('[data-token-id]')).toHaveLength(1));
    const gamma = card('Gamma');
    expect(gamma.dataset.tokenId).toBe('c');
    // Its place in the whole list names it, whichever card shows it.
    expect(gamma.id).toBe('token-2');
    expect(gamma.querySelector('[data-testid="token-code"]')?.textContent?.replace(/\s/g, '')).toBe(
      totpCode('GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ', 30, Date.now()),
    );
    expect(screen.queryByTestId('token-pinned')).toBeNull();
    expect(document.activeElement?.closest('[data-token-id]')).toBeNull();
    view.searchTerm.set('');
    await waitFor(() => expect(document.querySelectorAll('[data-token-id]')).toHaveLength(3));
    expect(screen.getAllByTestId('token-name').map((name) => name.textContent?.trim())).toEqual([
      'Beta',
      'Alpha',
      'Gamma',
    ]);
    expect(screen.getAllByTestId('token-pinned')).toHaveLength(1);
  });

  it('keeps the cards a narrower search leaves empty, hidden and holding nothing, and refills them as it widens', async () => {
    const { view } = renderList([
      tokenRecord('a', 'Alpha', KEY),
      tokenRecord('b', 'Beta', KEY, { pinned: true }),
      tokenRecord('c', 'Gamma', KEY),
    ]);
    const frames = () => [...document.querySelectorAll<HTMLElement>('[data-testid="token-grid"] > div > *')];
    const before = frames();
    expect(before).toHaveLength(3);
    card('Alpha').focus();
    view.searchTerm.set('gam');
    await waitFor(() => expect(document.querySelectorAll('[data-token-id]')).toHaveLength(1));
    const parked = frames().filter((frame) => frame.hidden);
    expect(parked).toHaveLength(2);
    for (const frame of parked) {
      // No record's name or code, only the card's fixed texts.
      expect(frame.textContent).not.toMatch(/Alpha|Beta|\d/);
      expect(frame.querySelector('[id], [data-testid], [data-token-id]')).toBeNull();
    }
    expect(document.activeElement?.closest('[data-testid="token-grid"]')).toBeNull();
    expect(screen.getAllByTestId('token-name').map((name) => name.textContent?.trim())).toEqual(['Gamma']);
    view.searchTerm.set('');
    await waitFor(() => expect(document.querySelectorAll('[data-token-id]')).toHaveLength(3));
    expect(new Set([...frames(), ...before]).size).toBe(3);
    expect(frames().filter((frame) => frame.hidden)).toEqual([]);
    expect(screen.getAllByTestId('token-name').map((name) => name.textContent?.trim())).toEqual([
      'Beta',
      'Alpha',
      'Gamma',
    ]);
    expect(card('Gamma').id).toBe('token-2');
    expect(screen.getAllByTestId('token-pinned')).toHaveLength(1);
  });

  it('shows the empty state for an empty vault', () => {
    renderList([]);
    expect(screen.getByTestId('empty-list').textContent).toContain('No 2FA code yet...');
  });

  it('restores in trash mode and returns to the list once the trash is empty', async () => {
    const tokens = createFakeTokens([tokenRecord('a', 'Gone', KEY, { lastOp: OP_DELETED })]);
    const view = createViewContext(tokens);
    view.appState.update((state) => ({ ...state, listMode: 'undelete' }));
    render(TokenListView, { context: view.context });
    await fireEvent.click(card('Gone'));
    await waitFor(() => expect(get(view.appState).listMode).toBe('list'));
    expect(view.toasts.map((toast) => toast.classes)).toEqual(['qv-pill qv-pill-ok']);
    expect(view.spinners).toEqual(['+undeleteTokenConfig', '-undeleteTokenConfig']);
  });

  it.each([' ', 'Enter'])('restores a deleted card by the key %j, once', async (key) => {
    const tokens = createFakeTokens([
      tokenRecord('a', 'Gone', KEY, { lastOp: OP_DELETED }),
      tokenRecord('b', 'Also gone', KEY, { lastOp: OP_DELETED }),
    ]);
    const view = createViewContext(tokens);
    view.appState.update((state) => ({ ...state, listMode: 'undelete' }));
    render(TokenListView, { context: view.context });
    await fireEvent.keyDown(card('Gone'), { key });
    await waitFor(() => expect(view.toasts).toHaveLength(1));
    expect(tokens.calls.filter((call) => call === 'undelete')).toHaveLength(1);
    expect(tokens.records.map((record) => record.lastOp)).toEqual([OP_UNDELETED, OP_DELETED]);
    expect(view.toasts[0].message).toContain('Gone');
    expect(get(view.appState).listMode).toBe('undelete');
  });

  it.each([
    ['a rejected operation', new Error('disk full')],
    ['a false result', false as const],
  ])('turns %s into a danger toast, never the success toast', async (_label, failure) => {
    const tokens = createFakeTokens([tokenRecord('a', 'Alpha', KEY, { pinned: true })]);
    const view = createViewContext(tokens);
    render(TokenListView, { context: view.context });
    tokens.failWith = failure;
    await fireEvent.click(screen.getByTestId('token-pinned'));
    await waitFor(() => expect(view.toasts).toHaveLength(1));
    expect(view.toasts[0].classes).toBe('qv-pill qv-pill-danger');
    expect(view.toasts[0].message).toContain('Cannot save this key!');
    if (failure) {
      expect(view.toasts[0].message).toContain('<code>disk full</code>');
    }
  });

  it('shows a damaged record as damaged, with no code to copy', async () => {
    renderList([tokenRecord('a', '', '', { damaged: true }), tokenRecord('b', 'Alpha', KEY)]);
    const name = screen.getByText('Unreadable code: its stored data is damaged');
    expect(name.getAttribute('data-damaged')).toBe('true');
    const codes = screen.getAllByTestId('token-code').map((code) => code.textContent?.trim());
    expect(codes).toContain('');
    await fireEvent.click(name.closest('button')!);
    await Promise.resolve();
    expect(copied).toEqual([]);
  });

  it('offers no next code on a damaged card near the end of a period', async () => {
    const tokens = createFakeTokens([
      tokenRecord('a', '', '', { damaged: true }),
      tokenRecord('b', 'Alpha', KEY),
    ]);
    const view = createViewContext(tokens);
    view.showNextToken.set(true);
    render(TokenListView, { context: view.context });
    const nextCodes = screen.getAllByTestId('token-next-code');
    expect(nextCodes).toHaveLength(1);
    expect(card('Alpha').parentElement?.contains(nextCodes[0])).toBe(true);
  });

  it('offers the next code of the record a card shows, also once a search has handed the card another', async () => {
    const other = 'GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ';
    const tokens = createFakeTokens([tokenRecord('a', 'Alpha', KEY), tokenRecord('b', 'Beta', other)]);
    const view = createViewContext(tokens);
    render(TokenListView, { context: view.context });
    // Drawn before the last part of the period, when no next code shows.
    vi.setSystemTime(PERIOD_START + 25_000);
    view.showNextToken.set(true);
    const nextOf = (name: string) =>
      card(name)?.parentElement?.querySelector('[data-testid="token-next-code"]')?.textContent?.trim();
    const expected = (key: string) => formatCode(totpCode(key, 30, PERIOD_START + 35_000));
    expect(expected(KEY)).not.toBe(expected(other));
    await waitFor(async () => {
      await vi.advanceTimersByTimeAsync(20);
      expect([nextOf('Alpha'), nextOf('Beta')]).toEqual([expected(KEY), expected(other)]);
    });
    view.searchTerm.set('beta');
    await waitFor(() => expect(screen.queryByText('Alpha', { exact: true })).toBeNull());
    expect(nextOf('Beta')).toBe(expected(other));
    expect(screen.getAllByTestId('token-next-code')).toHaveLength(1);
  });

  it("shows no other record's next code while the corner flies out of a card handed another record", async () => {
    const other = 'GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ';
    const tokens = createFakeTokens([tokenRecord('a', 'Alpha', KEY), tokenRecord('b', 'Beta', other)]);
    const view = createViewContext(tokens);
    vi.setSystemTime(PERIOD_START + 25_000);
    view.showNextToken.set(true);
    render(TokenListView, { context: view.context });
    const nextOf = (name: string) =>
      card(name)?.parentElement?.querySelector('[data-testid="token-next-code"]')?.textContent?.trim();
    const alphaNext = formatCode(totpCode(KEY, 30, PERIOD_START + 35_000));
    await waitFor(() => expect(nextOf('Alpha')).toBe(alphaNext));
    // The period ends: the corner flies out keeping its code; a search then hands Alpha's card to Beta.
    view.showNextToken.set(false);
    await vi.advanceTimersByTimeAsync(20);
    expect(nextOf('Alpha')).toBe(alphaNext);
    view.searchTerm.set('beta');
    await waitFor(() => expect(screen.queryByText('Alpha', { exact: true })).toBeNull());
    expect(nextOf('Beta')).not.toBe(alphaNext);
  });

  it('draws its first screen without the brand images when their files do not come', async () => {
    vi.stubGlobal('fetch', () => new Promise<Response>(() => undefined));
    const record = tokenRecord('a', 'Alpha', KEY);
    renderList([{ ...record, __decrypted: { ...record.__decrypted!, icon: 'slowbrand', iconName: 'Slow' } }]);
    expect(screen.queryByText('Alpha', { exact: true })).toBeNull();
    await vi.advanceTimersByTimeAsync(300);
    expect(card('Alpha')).toBeTruthy();
    expect(card('Alpha').textContent).toContain(formatCode(totpCode(KEY, 30, PERIOD_START + 3000)));
    vi.unstubAllGlobals();
  });

  it('opens the edit view with the chosen record', async () => {
    const { view } = renderList([tokenRecord('a', 'Alpha', KEY)]);
    await fireEvent.click(screen.getByTestId('token-edit'));
    expect(get(view.editedKey)?.id).toBe('a');
  });

  it('draws one screenful of a long list before the list has a size, then holds one image per brand drawn', async () => {
    const brands = ['github', 'gitlab', 'google'];
    // Each brand's file tells it apart from the others.
    vi.stubGlobal(
      'fetch',
      async (url: string) =>
        new Response(
          `<svg xmlns="http://www.w3.org/2000/svg"><path d="M${brands.findIndex((brand) => url.includes(brand))} 0"/></svg>`,
        ),
    );
    const records = Array.from({ length: 600 }, (_, n) => {
      const record = tokenRecord(`t${n}`, `Account ${n}`, KEY);
      const brand = brands[n % brands.length];
      return { ...record, __decrypted: { ...record.__decrypted!, icon: brand, iconName: brand } };
    });
    const acquired = vi.spyOn(brandImages, 'acquire');
    renderList(records);
    const brandHolders = () => [
      ...document.querySelectorAll('[data-testid="token-grid"] [data-testid="token-brand"]'),
    ];
    // The first screen waits for the images of its cards and comes with them.
    expect(document.querySelectorAll('[data-token-id]')).toHaveLength(0);
    expect(acquired).toHaveBeenCalledTimes(3);
    await waitFor(() => expect(document.querySelectorAll('[data-token-id]').length).toBeGreaterThan(0));
    // The test page lays nothing out: no width and no height, so one row as wide as the window.
    const drawn = document.querySelectorAll('[data-token-id]').length;
    const screenful = Math.ceil(window.innerWidth / (12 * 16 + 16)) + 2;
    // The first frame holds the columns on screen only; the margin columns on either side are drawn once that
    // frame has been drawn.
    expect(drawn).toBe(screenful - 2);
    expect(brandHolders().filter((holder) => holder.querySelector('svg'))).toHaveLength(drawn);
    await vi.advanceTimersByTimeAsync(100);
    const withMargin = document.querySelectorAll('[data-token-id]').length;
    expect(withMargin).toBe(screenful);
    // The margin cards' images once those cards have been drawn.
    await vi.advanceTimersByTimeAsync(100);
    expect(brandImages.held()).toBe(3);
    await waitFor(() => expect(brandHolders()).toHaveLength(withMargin));
    // Each card draws its own copy of its brand's one drawing.
    const copies = brandHolders().map((holder) => holder.querySelector('svg'));
    expect(new Set(copies).size).toBe(withMargin);
    expect(new Set(copies.map((copy) => copy?.querySelector('path')?.getAttribute('d'))).size).toBe(3);
    cleanup();
    expect(brandImages.held()).toBe(0);
    vi.unstubAllGlobals();
  });
});
