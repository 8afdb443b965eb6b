import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { get, writable } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { METHOD_KEY } from '../../config/appConfig';
import { currentPath, navigate } from '../../shell/router';
import { timerTick } from '../../stores/index';
import { totpCode } from '../../tokens/totp';
import { setClipboard } from '../shared/copyCode';
import { createFakeTokens, createViewContext, useEnglish } from '../shared/testContext';
import AddTokenFlow from './AddTokenFlow.svelte';
import { addFlowContext, createAddFlowState, stepperSteps } from './addFlow';
import ManualKeyStep from './ManualKeyStep.svelte';
import QrAddStep from './QrAddStep.svelte';
import ValidateSaveStep from './ValidateSaveStep.svelte';

const KEY = 'JBSWY3DPEHPK3PXP';
const START = Date.UTC(2025, 0, 1, 12, 0, 10);

beforeEach(() => {
  useEnglish();
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(START);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function renderStep(component: typeof ValidateSaveStep | typeof ManualKeyStep, key = KEY, name = '') {
  const tokens = createFakeTokens();
  const flow = createAddFlowState();
  flow.key.set(key);
  flow.name.set(name);
  const view = createViewContext(tokens, [addFlowContext(flow)]);
  render(component, { context: view.context });
  return { tokens, flow, view };
}

const input = (id: string) => document.getElementById(id) as HTMLInputElement;
const saveButton = () => document.getElementById('key.save') as HTMLButtonElement;
const sampleCode = () => screen.getByTestId('token-code').textContent?.replace(/\s/g, '');
const errorText = () => document.querySelector('div.qv-text-red-500')?.textContent?.trim() ?? '';
const type = (id: string, text: string) => fireEvent.input(input(id), { target: { value: text } });

const WRONG_CHARACTERS = 'Should have only a-Z letters, 2-7 numbers, spaces and dashes (-).';
const TOO_SHORT = 'The key is too short.';

describe('key entry', () => {
  it.each([
    ['JBSW Y3DP ehpk 3pxp', ''],
    ["JBSW-Y3DP'EHPK3PXP", ''],
    // A pasted key often ends in a line break, or arrives in several lines: breaks count as spaces.
    ['JBSWY3DPEHPK3PXP\n', ''],
    ['JBSW Y3DP\r\nEHPK\n3PXP', ''],
    ['JBSWY3DPEHPK3PX1', WRONG_CHARACTERS],
    ['JBSWY3DP====', WRONG_CHARACTERS],
    ['JBSWY3DPEHPK3PXß', WRONG_CHARACTERS],
    // These pass the character check but decode to no key bytes, so they would never give a code.
    ['   ', TOO_SHORT],
    ["- '", TOO_SHORT],
    ['A', TOO_SHORT],
    ['a\n', TOO_SHORT],
  ])('%j gives the error %j', async (key, error) => {
    const valid = error === '';
    navigate('/add/key');
    const { flow } = renderStep(ManualKeyStep, '');
    await type('key.key', key);
    const continueButton = document.getElementById('key.continue') as HTMLButtonElement;
    expect(continueButton.getAttribute('aria-disabled')).toBe(valid ? null : 'true');
    expect(input('key.key').getAttribute('aria-invalid')).toBe(valid ? 'false' : 'true');
    expect(errorText()).toBe(error);
    expect(get(flow.key)).not.toMatch(/[\r\n]/);
    expect(input('key.key').value).toBe(get(flow.key));
    await fireEvent.click(continueButton);
    expect(get(currentPath)).toBe(valid ? '/add/validate' : '/add/key');
  });

  it.each([
    [KEY, '/add/validate'],
    ['A', '/add/key'],
  ])('Enter in the key field with %j goes to %s and inserts no line break', async (key, path) => {
    navigate('/add/key');
    const { flow } = renderStep(ManualKeyStep, '');
    await type('key.key', key);
    const enter = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true });
    input('key.key').dispatchEvent(enter);
    expect(enter.defaultPrevented).toBe(true);
    expect(get(currentPath)).toBe(path);
    expect(get(flow.key)).toBe(key);
  });
});

describe('validation and save', () => {
  it.each([['jbsw y3dp ehpk 3pxp'], ['JBSW-Y3DP-EHPK-3PXP'], ["jbsw'y3dp'ehpk'3pxp"]])(
    'the sample of "%s" is the code of the plain upper-case key',
    (key) => {
      renderStep(ValidateSaveStep, key);
      expect(sampleCode()).toBe(totpCode(KEY, 30, START));
    },
  );

  it('names the sample "Sample" until a name is typed, and renews its code at each period start', async () => {
    const { view } = renderStep(ValidateSaveStep);
    expect(screen.getByTestId('token-name').textContent).toBe('Sample');
    await type('key.name', 'Mail');
    expect(screen.getByTestId('token-name').textContent).toBe('Mail');
    vi.setSystemTime(START + 20_100);
    view.timer.set(timerTick(30, Date.now()));
    await waitFor(() => expect(sampleCode()).toBe(totpCode(KEY, 30, START + 30_000)));
  });

  it('copies the sample code of the current period, also when no tick has renewed it yet', async () => {
    const copied: string[] = [];
    setClipboard({ write: async ({ string }) => void copied.push(string) });
    try {
      renderStep(ValidateSaveStep);
      vi.setSystemTime(START + 95_000);
      await fireEvent.click(document.getElementById('manual-token-sample') as HTMLButtonElement);
      await waitFor(() => expect(copied).toEqual([totpCode(KEY, 30, START + 95_000)]));
      expect(copied[0]).not.toBe(totpCode(KEY, 30, START));
      expect(sampleCode()).toBe(copied[0]);
    } finally {
      setClipboard(null);
    }
  });

  it.each([
    [50, true],
    [51, false],
  ])('a name of %i characters can be saved: %s', async (length, valid) => {
    renderStep(ValidateSaveStep);
    await type('key.name', 'n'.repeat(length));
    expect(saveButton().getAttribute('aria-disabled')).toBe(valid ? null : 'true');
    expect(errorText()).toBe(valid ? '' : 'Maximum length: 50 characters.');
    expect(input('key.name').getAttribute('aria-invalid')).toBe(valid ? 'false' : 'true');
  });

  it('offers no save for a key that gives no code', async () => {
    renderStep(ValidateSaveStep, ' - ');
    await type('key.name', 'Mail');
    expect(sampleCode()).toBe('');
    expect(saveButton().getAttribute('aria-disabled')).toBe('true');
  });

  it('saves one new record as typed, however often Save is pressed', async () => {
    navigate('/add/validate');
    const { tokens, flow, view } = renderStep(ValidateSaveStep, 'jbsw y3dp ehpk 3pxp');
    await type('key.name', ' Mail ');
    tokens.hold();
    await fireEvent.click(saveButton());
    await fireEvent.click(saveButton());
    tokens.release();
    await waitFor(() => expect(get(currentPath)).toBe('/'));
    expect(tokens.calls.filter((call) => call === 'add')).toHaveLength(1);
    const [record] = tokens.records;
    expect(record.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(record.__decrypted).toMatchObject({
      name: ' Mail ',
      key: 'jbsw y3dp ehpk 3pxp',
      group: 'default',
    });
    expect(view.toasts).toEqual([expect.objectContaining({ message: 'Code successfully added.' })]);
    expect([get(flow.key), get(flow.name)]).toEqual(['', '']);
    expect(view.spinners).toEqual(['+addTokenConfig', '-addTokenConfig']);
  });

  it.each([
    ['Mail', 1],
    ['', 0],
    ['n'.repeat(51), 0],
  ])('Enter in the name field with %j saves %i record(s)', async (name, saved) => {
    navigate('/add/validate');
    const { tokens } = renderStep(ValidateSaveStep);
    await type('key.name', name);
    await fireEvent.keyDown(input('key.name'), { key: 'Enter' });
    await waitFor(() => expect(tokens.records).toHaveLength(saved));
    expect(get(currentPath)).toBe(saved ? '/' : '/add/validate');
  });

  it('keeps the typed fields and shows the failure as text when the save fails', async () => {
    navigate('/add/validate');
    const { tokens, flow, view } = renderStep(ValidateSaveStep);
    tokens.failWith = new Error('<b>catalogue</b> unreachable');
    await type('key.name', 'Mail');
    await fireEvent.click(saveButton());
    await waitFor(() => expect(view.toasts).toHaveLength(1));
    expect(view.toasts[0]).toMatchObject({
      classes: 'qv-pill qv-pill-danger',
      message: 'Cannot save this key! <code>&lt;b&gt;catalogue&lt;/b&gt; unreachable</code>',
    });
    expect([get(flow.key), get(flow.name), get(currentPath)]).toEqual([KEY, 'Mail', '/add/validate']);
    await waitFor(() => expect(saveButton().getAttribute('aria-disabled')).toBeNull());
  });
});

describe('flow', () => {
  it('goes straight to key entry where no scanner exists', async () => {
    navigate('/add/method');
    const view = createViewContext(createFakeTokens());
    render(AddTokenFlow, { context: view.context });
    await waitFor(() => expect(get(currentPath)).toBe('/add/key'));
    expect(screen.getByTestId('add-stepper').dataset.method).toBe(String(METHOD_KEY));
    expect(document.getElementById('key.key')).toBeTruthy();
  });

  it('waits while scanner support is unknown, then offers both methods', async () => {
    navigate('/add/method');
    const view = createViewContext(createFakeTokens());
    const isScannerSupported = writable<boolean | null>(null);
    view.context.set('isScannerSupported', isScannerSupported);
    render(AddTokenFlow, { context: view.context });
    expect(screen.queryByText('How do you want to add this code?')).toBeNull();
    isScannerSupported.set(true);
    await waitFor(() => expect(screen.getByText('How do you want to add this code?')).toBeTruthy());
    expect(get(currentPath)).toBe('/add/method');
  });

  it.each([
    ['/add/method', 'add.keyStep', 0],
    ['/add/qrcode', 'add.qrCodeStep', 1],
    ['/add/key', 'add.keyStep', 1],
    ['/add/validate', 'add.keyStep', 2],
  ])('on %s the second step is titled %s and step %i is current', (path, title, current) => {
    const steps = stepperSteps(path);
    expect(steps[1].title).toBe(title);
    expect(steps.findIndex((step) => step.current)).toBe(current);
  });
});

describe('scanning without a scanner', () => {
  it('says so, tells the user to type the key, and goes to key entry after 4 seconds', async () => {
    vi.useFakeTimers({ toFake: ['Date', 'setTimeout', 'clearTimeout'] });
    navigate('/add/qrcode');
    const view = createViewContext(createFakeTokens(), [addFlowContext(createAddFlowState())]);
    render(QrAddStep, { context: view.context });
    await waitFor(() =>
      expect(
        screen.getByText('No barcode scanner present on this device, or cannot access it.'),
      ).toBeTruthy(),
    );
    expect(view.toasts).toEqual([
      {
        message: 'No scanner available, please enter your secret key manually.',
        classes: 'qv-pill qv-pill-danger',
      },
    ]);
    await vi.advanceTimersByTimeAsync(3900);
    expect(get(currentPath)).toBe('/add/qrcode');
    await vi.advanceTimersByTimeAsync(200);
    expect(get(currentPath)).toBe('/add/key');
  });
});
