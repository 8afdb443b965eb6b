import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  afterNextFrame,
  debounce,
  focusBounds,
  focusableElements,
  isActivationKey,
  isEnterKey,
  isEscapeKey,
  roundTo,
  safeId,
} from './interface';

describe('interface utilities', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it.each([
    [1.005, 2, 1],
    [2.5, 0, 3],
    [-2.5, 0, -2],
    [1.234, 1, 1.2],
    [0.15, 1, 0.2],
  ])('roundTo(%f, %i)', (x, decimals, expected) => {
    expect(roundTo(x, decimals)).toBeCloseTo(expected, 5);
  });

  it('debounce runs once with the latest arguments', () => {
    vi.useFakeTimers();
    const calls: number[] = [];
    const debounced = debounce((value: number) => calls.push(value), 600);
    debounced(1);
    vi.advanceTimersByTime(599);
    debounced(2);
    vi.advanceTimersByTime(599);
    expect(calls).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(calls).toEqual([2]);
  });

  it.each([
    ['token 1', 'stoken1'],
    ['a-b_c:d.e', 'sa-b_c:d.e'],
    ['<x y="1">', 'sxy1'],
    ['', 's'],
  ])('safeId(%j) is %j', (text, id) => {
    expect(safeId(text)).toBe(id);
  });

  it('finds focusable elements and skips disabled and tabindex -1', () => {
    document.body.innerHTML = `
      <div id="root">
        <button id="b1">one</button>
        <button disabled>off</button>
        <a>no href</a>
        <a id="l1" href="#x">link</a>
        <input id="i1" />
        <span tabindex="-1">skip</span>
        <div id="d1" tabindex="0">div</div>
        <button id="b2" tabindex="-1">skip</button>
      </div>`;
    const root = document.getElementById('root')!;
    expect(focusableElements(root).map((element) => element.id)).toEqual(['b1', 'l1', 'i1', 'd1']);
    const bounds = focusBounds(root);
    expect([bounds?.first.id, bounds?.last.id]).toEqual(['b1', 'd1']);
    document.body.innerHTML = '<div id="empty"><p>text</p></div>';
    expect(focusBounds(document.getElementById('empty')!)).toBeUndefined();
  });

  it.each([
    [' ', true, false, false],
    ['Enter', true, true, false],
    ['NumpadEnter', true, true, false],
    ['Escape', false, false, true],
    ['Esc', false, false, true],
    ['a', false, false, false],
  ])('key %j: activation %s, enter %s, escape %s', (key, activation, enter, escape) => {
    expect(isActivationKey({ key })).toBe(activation);
    expect(isEnterKey({ key })).toBe(enter);
    expect(isEscapeKey({ key })).toBe(escape);
  });
});

describe('afterNextFrame', () => {
  afterEach(() => vi.useRealTimers());

  it('runs the work asked for before a frame together, once it is drawn and after the tasks it released', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'requestAnimationFrame'] });
    const order: string[] = [];
    afterNextFrame(() => order.push('first'));
    const cancel = afterNextFrame(() => order.push('cancelled'));
    afterNextFrame(() => order.push('second'));
    // What a frame callback asked after them queues, such as a wait for the frame to be drawn.
    requestAnimationFrame(() => setTimeout(() => order.push('released by the frame'), 0));
    cancel();
    expect(order).toEqual([]);
    vi.advanceTimersToNextFrame();
    // Asked for while the frame's work waits: it waits for the next frame.
    afterNextFrame(() => order.push('next frame'));
    await vi.advanceTimersByTimeAsync(5);
    expect(order).toEqual(['released by the frame', 'first', 'second']);
    vi.advanceTimersToNextFrame();
    await vi.advanceTimersByTimeAsync(5);
    expect(order).toEqual(['released by the frame', 'first', 'second', 'next frame']);
  });
});
