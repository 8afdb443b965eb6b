import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createUserPreferences, defaultPreferences, type PreferenceBackend } from './preferences';

function memoryBackend(initial?: string) {
  const entries = new Map<string, string>(initial === undefined ? [] : [['preferences', initial]]);
  const backend: PreferenceBackend = {
    get: vi.fn(async (key: string) => entries.get(key) ?? null),
    set: vi.fn(async (key: string, value: string) => {
      entries.set(key, value);
    }),
    clear: vi.fn(async () => entries.clear()),
  };
  return { backend, entries };
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe('preferences', () => {
  it('overlays stored fields on the defaults, keeping unknown fields after them', async () => {
    const { backend } = memoryBackend('{"extra":1,"userTheme":"qv-darker","sortMethod":"-name"}');
    const preferences = createUserPreferences(() => backend);
    await preferences.load();
    const value = get(preferences);
    expect(value.userTheme).toBe('qv-darker');
    expect(value.sortMethod).toBe('-name');
    expect(value.showNextToken).toBe(true);
    expect(Object.keys(value)).toEqual([...Object.keys(defaultPreferences('qv-light')), 'extra']);
  });

  it.each([
    ['absent', undefined],
    ['null', 'null'],
  ])('a %s stored text leaves the defaults', async (_label, text) => {
    const preferences = createUserPreferences(() => memoryBackend(text).backend);
    await preferences.load();
    expect(get(preferences)).toEqual(defaultPreferences(get(preferences).systemTheme));
  });

  it('a damaged text logs its line and resets to the defaults', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { backend } = memoryBackend('{"userTheme":"qv-dark"}');
    const preferences = createUserPreferences(() => backend);
    await preferences.load();
    await backend.set('preferences', '{not json');
    await preferences.load();
    expect(get(preferences).userTheme).toBe('qv-light');
    expect(errors).toHaveBeenCalledWith('Failed to read saved preferences, resetting to default');
  });

  it('setKey announces and writes the whole record in field order', async () => {
    const { backend, entries } = memoryBackend();
    const preferences = createUserPreferences(() => backend);
    const seen: string[] = [];
    preferences.subscribe((value) => seen.push(value.accentColor));
    await preferences.setKey('accentColor', 'qv-accent-blue');
    expect(seen).toEqual(['qv-accent-purple', 'qv-accent-blue']);
    const written = JSON.parse(entries.get('preferences') ?? '{}');
    expect(Object.keys(written)).toEqual(Object.keys(defaultPreferences('qv-light')));
    expect(written.accentColor).toBe('qv-accent-blue');
  });

  it('a failed write is logged and the choice stays in memory', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { backend } = memoryBackend();
    vi.mocked(backend.set).mockRejectedValueOnce(new Error('quota'));
    const preferences = createUserPreferences(() => backend);
    await preferences.setKey('userLanguage', 'de');
    expect(get(preferences).userLanguage).toBe('de');
    expect(errors).toHaveBeenCalledWith('Failed to save preferences');
  });

  it('clearAll empties the backend but not the value; its failure is logged and answered', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { backend, entries } = memoryBackend();
    const preferences = createUserPreferences(() => backend);
    await preferences.setKey('showIcon', false);
    expect(await preferences.clearAll()).toBe(true);
    expect(entries.size).toBe(0);
    expect(get(preferences).showIcon).toBe(false);
    vi.mocked(backend.clear).mockRejectedValueOnce(new Error('denied'));
    expect(await preferences.clearAll()).toBe(false);
    expect(errors).toHaveBeenCalledWith('Failed to clear all preferences');
  });
});
