import { describe, expect, it, vi } from 'vitest';
import { storageSuccess, storageFailure } from '../../storage/storageResult';
import { deleteAllData, type DeleteAllServices } from './deleteAllData';
import { isHeldPassword } from './heldPassword';
import { createPreferenceWriter, type WriterClock } from './preferenceWriter';
import { fontSizeOf, themeOptions } from './settingsOptions';
import { storageLocation } from './storageLocation';

function manualClock() {
  const timers = new Map<number, () => void>();
  let next = 0;
  const clock: WriterClock = {
    setTimeout: (run) => {
      timers.set(++next, run);
      return next;
    },
    clearTimeout: (handle) => void timers.delete(handle as number),
  };
  const fire = () => [...timers.values()].forEach((run) => run());
  return { clock, timers, fire };
}

describe('preference writer', () => {
  it('passes on only the last call of a burst, once, and ignores null', () => {
    const setKey = vi.fn(async () => undefined);
    const { clock, timers, fire } = manualClock();
    const writer = createPreferenceWriter({ setKey }, clock);
    writer.write('userTheme', 'qv-dark');
    writer.write('accentColor', 'qv-accent-green');
    writer.write('showIcon', null);
    expect(timers.size).toBe(1);
    fire();
    expect(setKey.mock.calls).toEqual([['accentColor', 'qv-accent-green']]);
    expect(writer.isPending()).toBe(false);
  });

  it('flush stores a pending write at once and only once; cancel drops it', async () => {
    const setKey = vi.fn(async () => undefined);
    const { clock, timers, fire } = manualClock();
    const writer = createPreferenceWriter({ setKey }, clock);
    writer.write('showIcon', false);
    await writer.flush();
    fire();
    expect(setKey.mock.calls).toEqual([['showIcon', false]]);
    expect(timers.size).toBe(0);
    writer.write('sortMethod', '-name');
    writer.cancel();
    fire();
    await writer.flush();
    expect(setKey).toHaveBeenCalledTimes(1);
  });
});

describe('delete all data', () => {
  function services(overrides: Partial<DeleteAllServices> = {}) {
    const order: string[] = [];
    const base: DeleteAllServices = {
      syncManager: { stop: async () => void order.push('stop sync') },
      storage: { clear: async () => (order.push('clear storage'), storageSuccess(undefined)) },
      preferences: { clearAll: async () => (order.push('clear preferences'), true) },
      tokens: {
        setTokensConfig: (records) => void order.push(`empty vault ${records.length}`),
        refresh: (sort) => void order.push(`refresh ${sort}`),
      },
      sortMethod: () => '-name',
    };
    return { order, services: { ...base, ...overrides } };
  }

  it('stops synchronisation before anything is deleted, and empties memory last', async () => {
    const { order, services: all } = services();
    await expect(deleteAllData(all)).resolves.toEqual({ ok: true });
    expect(order).toEqual([
      'stop sync',
      'clear storage',
      'clear preferences',
      'empty vault 0',
      'refresh -name',
    ]);
  });

  it.each([
    ['sync', { syncManager: { stop: () => Promise.reject(new Error('stuck')) } }, []],
    [
      'storage',
      { storage: { clear: async () => storageFailure('clear', '', new Error('busy')) } },
      ['stop sync'],
    ],
    ['preferences', { preferences: { clearAll: async () => false } }, ['stop sync', 'clear storage']],
  ] as const)(
    'a failing %s step stops there and keeps the codes in memory',
    async (step, failing, before) => {
      vi.spyOn(console, 'error').mockImplementation(() => undefined);
      const { order, services: all } = services(failing as Partial<DeleteAllServices>);
      const outcome = await deleteAllData(all);
      expect(outcome).toMatchObject({ ok: false, step });
      expect(order).toEqual(before);
      vi.restoreAllMocks();
    },
  );
});

describe('small rules', () => {
  const bytes = (text: string) => new TextEncoder().encode(text);
  it.each([
    ['correct horse', bytes('correct horse'), true],
    ['Correct horse', bytes('correct horse'), false],
    ['pässwörd ünïcödé', bytes('pässwörd ünïcödé'), true],
    ['ZEMO', 'ZEMO', true],
    ['', bytes(''), false],
    ['', null, false],
    ['anything', null, false],
    ['anything', '', false],
  ])('typed %j against the held password: %s', (typed, held, accepted) => {
    expect(isHeldPassword(typed, held)).toBe(accepted);
  });

  it.each([
    [{ dataDir: '/tmp/q' }, '/tmp/q'],
    [{ dataDir: '__keychain__' }, 'Device secure storage'],
    [null, '-'],
    [{ dataDir: '' }, '-'],
  ])('storage %j is shown as %j', (info, shown) => {
    expect(storageLocation(info, 'Device secure storage')).toBe(shown);
  });

  it.each([
    ['desktop', 3],
    ['web', 3],
    ['ios', 2],
    ['android', 2],
  ] as const)('platform %s offers %i themes', (platform, count) => {
    expect(themeOptions(platform)).toHaveLength(count);
  });

  it.each([
    [20, 20],
    ['20', 20],
    ['', 16],
    ['big', 16],
    [undefined, 16],
  ])('a stored size %j is read as %i', (stored, size) => {
    expect(fontSizeOf(stored, 16)).toBe(size);
  });
});
