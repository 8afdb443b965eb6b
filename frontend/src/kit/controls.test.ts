import './quietAnimations';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { flushSync, tick } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import Button from './Button.svelte';
import InfoRow from './InfoRow.svelte';
import Panel from './Panel.svelte';
import ProgressBar from './ProgressBar.svelte';
import RadioGroup from './RadioGroup.svelte';
import SelectField from './SelectField.svelte';
import TextArea from './TextArea.svelte';
import TextField from './TextField.svelte';
import YesNoSwitch from './YesNoSwitch.svelte';
import { addStrings } from '../i18n';

afterEach(() => cleanup());

describe('Button', () => {
  it('draws a table text as HTML and any other text as text', () => {
    addStrings('en', { kitTest: { bold: 'Save <strong>now</strong>' } });
    render(Button, { text: 'kitTest.bold' });
    expect(screen.getByRole('button').querySelector('strong')?.textContent).toBe('now');
    cleanup();
    render(Button, { text: '<img src=x onerror=alert(1)>' });
    const button = screen.getByRole('button');
    expect(button.querySelector('img')).toBeNull();
    expect(button.textContent).toContain('<img src=x onerror=alert(1)>');
  });

  it('when disabled stays focusable but ignores clicks and key activation', async () => {
    const handler = vi.fn();
    render(Button, { text: 'Go', disabled: true, handler });
    const button = screen.getByRole('button');
    button.focus();
    expect(document.activeElement).toBe(button);
    expect(button.getAttribute('aria-disabled')).toBe('true');
    expect(button.className).toContain('qv-opacity-50');
    await fireEvent.click(button);
    await fireEvent.keyDown(button, { key: 'Enter' });
    expect(handler).not.toHaveBeenCalled();
  });

  it('when enabled calls its handler with the click', async () => {
    const handler = vi.fn();
    render(Button, { text: 'Go', handler, size: '12', minW: '24' });
    const button = screen.getByRole('button');
    expect(button.className.split(' ').slice(0, 3)).toEqual(['qv-min-h-12', 'qv-max-w-full', 'qv-min-w-24']);
    await fireEvent.click(button);
    expect(handler).toHaveBeenCalledOnce();
  });

  it.each([
    [false, 'BUTTON'],
    [true, 'LEGEND'],
  ])(
    'with a label (labelBefore %s) is announced in its group and shows it as a legend, first child %s',
    (labelBefore, first) => {
      const { container } = render(Button, { text: 'Go', label: 'Group', labelBefore });
      expect(
        screen.getByRole('group', { name: 'Group' }).contains(screen.getByRole('button', { name: 'Go' })),
      ).toBe(true);
      const column = container.querySelector('fieldset > div');
      expect(column?.firstElementChild?.tagName).toBe(first);
      expect(container.querySelector('legend')?.textContent?.trim()).toBe('Group');
    },
  );

  it('carries aria-expanded and aria-owns only while expanded', async () => {
    const { rerender } = render(Button, { text: 'Menu', ariaExpanded: true, ariaOwns: 'menu' });
    const button = screen.getByRole('button');
    expect(button.getAttribute('aria-expanded')).toBe('true');
    expect(button.getAttribute('aria-owns')).toBe('menu');
    expect(button.getAttribute('aria-haspopup')).toBe('true');
    await rerender({ ariaExpanded: false });
    expect(button.getAttribute('aria-expanded')).toBe('false');
    expect(button.hasAttribute('aria-owns')).toBe(false);
  });
});

describe('TextField and TextArea', () => {
  it.each([
    ['TextField', TextField, 'input'],
    ['TextArea', TextArea, 'textarea'],
  ] as const)(
    '%s takes pasted or dropped text from the input event, without a key release',
    async (_n, C, tag) => {
      const onInputChange = vi.fn();
      const { container } = render(C, { label: 'Name', onInputChange });
      const field = container.querySelector(tag) as HTMLInputElement;
      field.value = 'pasted text';
      await fireEvent.input(field);
      expect(onInputChange).toHaveBeenCalledWith('pasted text');
    },
  );

  it('TextField clear empties the value, reports the empty text and focuses the input', async () => {
    const onInputChange = vi.fn();
    render(TextField, { value: 'abc', label: 'Name', onInputChange });
    const clear = screen.getByRole('button', { name: 'base.clear' });
    expect(clear.className).toContain('qv-visible');
    await fireEvent.click(clear);
    const input = screen.getByRole('textbox') as HTMLInputElement;
    expect(onInputChange).toHaveBeenCalledWith('');
    expect(input.value).toBe('');
    expect(document.activeElement).toBe(input);
    expect(clear.className).toContain('qv-invisible');
  });

  it('TextField marks an error', () => {
    render(TextField, { value: 'x', label: 'Name', errors: 'bad' });
    const input = screen.getByRole('textbox');
    expect(input.getAttribute('aria-invalid')).toBe('true');
    expect(input.className).toContain('qv-c-focusable-error');
  });
});

describe('SelectField', () => {
  const options = [
    { value: 1, text: 'One' },
    { value: 2, text: 'Two' },
    { value: 3, text: 'Three', disabled: true },
  ];

  it('passes the change event on first and keeps its element and focus after a choice', async () => {
    const seen: string[] = [];
    const { container } = render(SelectField, {
      options,
      selected: 1,
      label: 'Number',
      onchange: (event: Event) => seen.push((event.target as HTMLSelectElement).value),
    });
    const select = container.querySelector('select') as HTMLSelectElement;
    expect(container.querySelector('label')?.getAttribute('for')).toBe(select.id);
    select.focus();
    select.value = '1';
    await fireEvent.change(select);
    await tick();
    expect(seen).toEqual(['1']);
    expect(container.querySelector('select')).toBe(select);
    expect(document.activeElement).toBe(select);
    expect((select.options[1] as HTMLOptionElement).selected).toBe(true);
    expect(select.options[2].disabled).toBe(true);
  });
});

describe('RadioGroup and YesNoSwitch', () => {
  it('updates the selection before calling onInputChange, and gives each option its own id', async () => {
    let selectedAtCall: unknown;
    const options = [
      { value: 'a', text: 'A' },
      { value: 'b', text: 'B' },
    ];
    const { container } = render(RadioGroup, {
      options,
      selected: 'a',
      onInputChange: () => {
        // Flushing here shows what the selection already is when the owner is called.
        flushSync();
        selectedAtCall = (container.querySelector('.qv-c-selected label')?.textContent ?? '').trim();
      },
    });
    const radios = container.querySelectorAll('input[type="radio"]');
    expect(new Set([...radios].map((r) => r.id)).size).toBe(2);
    const labelB = [...container.querySelectorAll('label')].find((l) => l.textContent?.trim() === 'B');
    expect(labelB?.getAttribute('for')).toBe(radios[1].id);
    await fireEvent.click(radios[1]);
    await tick();
    expect(selectedAtCall).toBe('B');
    expect(radios[1].closest('.qv-c-item')?.className).toContain('qv-bg-toggle-checked-selected');
  });

  it.each([
    [false, 'base.no', 'qv-bg-gray-500'],
    [true, 'base.yes', 'qv-bg-toggle-checked-selected'],
    [undefined, null, null],
  ])('YesNoSwitch checked %s chooses %s', (checked, chosen, colour) => {
    const { container } = render(YesNoSwitch, { checked, label: 'Show' });
    const selected = container.querySelectorAll('.qv-c-selected');
    if (chosen === null) {
      expect(selected).toHaveLength(0);
      return;
    }
    expect(selected).toHaveLength(1);
    expect(selected[0].textContent?.trim()).toBe(chosen);
    expect(selected[0].className).toContain(colour);
  });
});

describe('Panel, ProgressBar, InfoRow', () => {
  it('a collapsed panel expands from its button and collapses from the glyph; both carry aria-expanded', async () => {
    const { container } = render(Panel, {
      title: 'Sync',
      collapsable: true,
      collapsed: true,
      collapseTitle: 'More',
    });
    const expand = screen.getByRole('button', { name: 'More...' });
    expect(expand.getAttribute('aria-expanded')).toBe('false');
    await fireEvent.click(expand);
    const collapse = screen.getByRole('button', { name: 'ui.collapse' });
    expect(collapse.getAttribute('aria-expanded')).toBe('true');
    expect(collapse.getAttribute('aria-controls')).toBe(container.querySelector('section')?.id);
    await fireEvent.keyDown(collapse, { key: 'Enter' });
    expect(screen.getByRole('button', { name: 'More...' })).toBeTruthy();
  });

  it('the focus stays on the panel: each control hands it to the one that takes its place', async () => {
    render(Panel, { title: 'Sync', collapsable: true, collapsed: true, collapseTitle: 'More' });
    const expand = screen.getByRole('button', { name: 'More...' });
    expand.focus();
    await fireEvent.click(expand);
    await waitFor(() =>
      expect(document.activeElement).toBe(screen.getByRole('button', { name: 'ui.collapse' })),
    );
    await fireEvent.keyDown(document.activeElement as HTMLElement, { key: 'Enter' });
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name: 'More...' })));
  });

  it.each([
    [0, false],
    [40, true],
    [100, true],
  ])('ProgressBar at value %d has the progress role and value; filled bar shown: %s', (value, filled) => {
    const { container } = render(ProgressBar, { value, title: 'Download', status: 'ok' });
    const bar = screen.getByRole('progressbar');
    expect(bar.getAttribute('aria-valuenow')).toBe(String(value));
    const fill = container.querySelector('[data-testid="progress-fill"]') as HTMLElement | null;
    expect(Boolean(fill)).toBe(filled);
    if (fill) {
      expect(fill.style.width).toBe(`${value}%`);
      expect(fill.className).toContain('qv-bg-green-500');
    }
  });

  it('InfoRow inserts data as text, never as markup', () => {
    const { container } = render(InfoRow, { name: '<i>n</i>', value: '<img src=x onerror=alert(1)>' });
    expect(container.querySelector('img, i')).toBeNull();
    expect(container.textContent).toContain('<img src=x onerror=alert(1)>');
  });
});
