import { afterEach, describe, expect, it } from 'vitest';
import { keepTypedAhead, type TypedAhead } from './typedAhead';

let kept: TypedAhead | undefined;
afterEach(() => {
  kept?.discard();
  document.body.replaceChildren();
});

/** Key presses as the page sees them: each one a keydown on whatever holds the focus. */
function press(keys: (string | KeyboardEventInit)[]): KeyboardEvent[] {
  return keys.map((key) => {
    const init = typeof key === 'string' ? { key } : key;
    const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
    (document.activeElement ?? document.body).dispatchEvent(event);
    return event;
  });
}

describe('keepTypedAhead', () => {
  it('keeps what is typed on the bare page, spaces and Backspace included, and hands it over once', () => {
    kept = keepTypedAhead(document);
    const events = press([...'desk pass 12', 'Backspace', ...'234']);
    expect(events.every((event) => event.defaultPrevented)).toBe(true);
    expect(kept.take()).toBe('desk pass 1234');
    expect(kept.take()).toBe('');
    expect(press(['x'])[0].defaultPrevented).toBe(false);
  });

  it.each([
    ['Ctrl', { key: 'a', ctrlKey: true }],
    ['Meta', { key: 'a', metaKey: true }],
    ['Alt', { key: 'f', altKey: true }],
    ['a named key', { key: 'Tab' }],
    ['Enter', { key: 'Enter' }],
    ['a composition', { key: 'e', isComposing: true }],
  ])('leaves %s alone', (_label, init) => {
    kept = keepTypedAhead(document);
    const [event] = press([init]);
    expect(event.defaultPrevented).toBe(false);
    expect(kept.take()).toBe('');
  });

  it('keeps shifted and non-Latin characters as typed', () => {
    kept = keepTypedAhead(document);
    press([{ key: 'P', shiftKey: true }, 'ä', '€', '😀']);
    expect(kept.take()).toBe('Pä€😀');
  });

  it('stops once an element holds the focus: keys typed there are that element’s alone', () => {
    kept = keepTypedAhead(document);
    press([...'ab']);
    const field = document.createElement('input');
    document.body.append(field);
    field.focus();
    const [inField] = press(['c']);
    field.blur();
    press(['d']);
    expect(inField.defaultPrevented).toBe(false);
    expect(kept.take()).toBe('ab');
  });

  it('forgets the text when discarded', () => {
    kept = keepTypedAhead(document);
    press([...'secret']);
    kept.discard();
    press(['x']);
    expect(kept.take()).toBe('');
  });
});
