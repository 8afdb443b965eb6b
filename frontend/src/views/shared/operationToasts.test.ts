import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { ToastMessage } from '../../stores/index';
import { importToast, reportSyncState, runOperation } from './operationToasts';
import { useEnglish } from './testContext';

let toasts: ToastMessage[];
const sink = { add: (toast: ToastMessage) => void toasts.push(toast) };

beforeEach(() => {
  useEnglish();
  toasts = [];
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

describe('outcome toasts', () => {
  it('runOperation turns a refused change into a failure carrying its detail, and keeps the sync flag', async () => {
    await expect(
      runOperation('x', 'id', async () => ({ ok: false, reason: 'notWritten', detail: 'disk full' })),
    ).resolves.toMatchObject({ ok: false, error: new Error('disk full') });
    await expect(runOperation('x', 'id', async () => ({ ok: true, syncStateSaved: false }))).resolves.toEqual(
      {
        ok: true,
        syncStateSaved: false,
      },
    );
    await expect(runOperation('x', 'id', () => Promise.reject(new Error('boom')))).resolves.toMatchObject({
      ok: false,
    });
  });

  it('reports an unsaved sync state on its own, and nothing when it was saved', () => {
    reportSyncState(sink, { syncStateSaved: true });
    expect(toasts).toEqual([]);
    reportSyncState(sink, { syncStateSaved: false });
    expect(toasts).toEqual([
      {
        message: 'The change is saved, but the synchronization state could not be recorded.',
        classes: 'qv-pill qv-pill-warning',
      },
    ]);
  });

  it('shows the counts of an import, zeros included, or the import error', () => {
    importToast(sink, {
      ok: true,
      result: { config: [], processed: 3, added: 3, deleted: 0, modified: 0, total: 3, refused: [] },
      syncStateSaved: true,
    });
    expect(toasts[0].classes).toBe('qv-pill qv-pill-ok');
    expect(toasts[0].message).toContain('Deleted:<strong> 0</strong>');
    importToast(sink, { ok: false, reason: 'iconsUnavailable', detail: 'offline' });
    expect(toasts[1]).toEqual({
      message: 'Error occurred while importing',
      classes: 'qv-pill qv-pill-danger',
    });
  });
});
