import './quietAnimations';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, describe, expect, it } from 'vitest';
import PasswordField from './PasswordField.svelte';

afterEach(() => cleanup());

const input = (container: HTMLElement) => container.querySelector('input') as HTMLInputElement;
const reveal = () => screen.getByRole('button', { name: 'passwordPrompt.revealPassword' });
const clear = () => screen.getByRole('button', { name: 'base.clear' });
const overlay = (container: HTMLElement) => container.querySelector('[data-testid="revealed-password"]');

async function type(container: HTMLElement, text: string) {
  input(container).value = text;
  await fireEvent.input(input(container));
}

describe('PasswordField', () => {
  it('with an empty password hides and disables the reveal and clear buttons', async () => {
    const { container } = render(PasswordField, {});
    expect(reveal().className).toContain('qv-invisible');
    expect((reveal() as HTMLButtonElement).disabled).toBe(true);
    expect((clear() as HTMLButtonElement).disabled).toBe(true);
    await fireEvent.click(reveal());
    expect(overlay(container)).toBeNull();
  });

  it('reveals a typed password with each space shown as ␣, in an overlay that is not a live region', async () => {
    const { container } = render(PasswordField, {});
    await type(container, 'a b\tc ');
    await fireEvent.click(reveal());
    const shown = overlay(container);
    expect(shown?.textContent?.trim()).toBe('a\u2423b\tc\u2423');
    expect(shown?.closest('[aria-live]')).toBeNull();
    expect(input(container).value).toBe('a b\tc ');
    expect(input(container).className).toContain('qv-invisible');
    // While revealed the clear button is disabled; hiding again brings it back.
    expect((clear() as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText('passwordPrompt.describeHidePassword')).toBeTruthy();
    await fireEvent.click(reveal());
    expect(overlay(container)).toBeNull();
    expect((clear() as HTMLButtonElement).disabled).toBe(false);
  });

  it('clear empties the password and focuses the input', async () => {
    const { container } = render(PasswordField, {});
    await type(container, 'secret');
    await fireEvent.click(clear());
    expect(input(container).value).toBe('');
    expect(document.activeElement).toBe(input(container));
  });

  it('the suggestion button fills a new password and reveals it; twice gives two passwords', async () => {
    const { container } = render(PasswordField, { suggest: 'yes' });
    const suggest = screen.getByRole('button', { name: 'passwordPrompt.suggestPassword' });
    await fireEvent.click(suggest);
    const first = input(container).value;
    expect(first).toMatch(/^.{12,13}$/);
    expect(overlay(container)?.textContent?.trim()).toBe(first);
    await fireEvent.click(suggest);
    expect(input(container).value).not.toBe(first);
    expect(overlay(container)).not.toBeNull();
    expect(input(container).getAttribute('autocomplete')).toBe('new-password');
  });

  it.each([
    ['no', 'current-password'],
    ['hidden', 'new-password'],
  ] as const)('suggest "%s" uses autocomplete %s', (suggest, expected) => {
    const { container } = render(PasswordField, { suggest });
    expect(input(container).getAttribute('autocomplete')).toBe(expected);
  });

  it('two fields on one page share no id', () => {
    const a = render(PasswordField, { suggest: 'yes' });
    const b = render(PasswordField, { suggest: 'yes' });
    const ids = [a.container, b.container].flatMap((c) => [...c.querySelectorAll('[id]')].map((e) => e.id));
    expect(ids.length).toBe(6);
    expect(new Set(ids).size).toBe(ids.length);
    const describedBy = input(a.container).closest('div')?.parentElement?.querySelector('[aria-describedby]');
    expect(describedBy?.getAttribute('aria-describedby')).toMatch(/describeRevealPassword$/);
  });
});
