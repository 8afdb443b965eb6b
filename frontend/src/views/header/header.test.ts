import { describe, expect, it } from 'vitest';
import { SYNC_ACTIVE, SYNC_ERROR } from '../../sync/syncState';
import { BOTTOM_BUTTONS, enabledClassesFor, isButtonShown } from './bottomBar';
import { elapsedFraction, phaseFlags } from './countdown';

const button = (id: string) => BOTTOM_BUTTONS.find((b) => b.id === id)!;

describe('countdown phases', () => {
  it.each([
    [21, 0, false, false],
    [21, 100, false, true],
    [24, 0, false, true],
    [24, 100, true, true],
    [59, 900, true, true],
    [30, 0, false, false],
  ])('at %i s %i ms: warning %s, next code %s', (seconds, milliSeconds, warning, next) => {
    expect(phaseFlags(elapsedFraction({ seconds, milliSeconds }, 30), 0.8, 0.7)).toEqual({
      showWarning: warning,
      showNextToken: next,
    });
  });
});

describe('bottom bar', () => {
  it('shows the search button only on the list of web and phones', () => {
    expect(BOTTOM_BUTTONS.filter((b) => isButtonShown(b.id, 'desktop', '/'))).toHaveLength(4);
    expect(isButtonShown('search', 'web', '/')).toBe(true);
    expect(isButtonShown('search', 'web', '/settings')).toBe(false);
  });

  it.each([
    ['sync', '/', SYNC_ERROR, 'qv-bg-always-red qv-text-always-light'],
    ['sync', '/settings', SYNC_ERROR, 'qv-bg-always-red qv-text-always-light'],
    ['sync', '/syncsettings', SYNC_ERROR, 'qv-bg-accent qv-text-always-dark'],
    ['sync', '/syncsettings', SYNC_ACTIVE, 'qv-bg-accent qv-text-always-dark'],
    ['more', '/settings', SYNC_ACTIVE, 'qv-bg-accent qv-text-always-dark'],
    ['more', '/settings/about', SYNC_ACTIVE, 'hover:qv-bg-gray-900'],
    ['add', '/add/key', SYNC_ACTIVE, 'qv-bg-accent qv-text-always-dark'],
    ['search', '/', SYNC_ERROR, 'qv-c-focusable qv-cursor-pointer'],
  ])('%s on %s (sync %i) starts with %s', (id, path, state, expected) => {
    const classes = enabledClassesFor(button(id), path, state);
    expect(classes.startsWith(expected)).toBe(true);
    expect(classes.endsWith('qv-c-focusable qv-cursor-pointer')).toBe(true);
  });
});
