// Small stand-ins for the services the token views take from the context; used by the component tests.
import '../../kit/quietAnimations';
import { writable } from 'svelte/store';
import english from '../../../public/locales/en/main.json?raw';
import { appConfig, newDefaultToken, OP_CREATED, OP_DELETED, OP_UNDELETED } from '../../config/appConfig';
import { createFeatureSettings } from '../../config/features';
import { addStrings, setLanguage } from '../../i18n/index';
import { defaultPreferences, initialUiState, type ToastMessage } from '../../stores/index';
import { totpCode } from '../../tokens/totp';
import type { TokenRecord } from '../../model/tokenRecord';
import type { PublishedServices } from '../../shell/context';
import type { ChangeOutcome } from '../../tokens/index';

/** The views' texts in English, as the user reads them. */
export function useEnglish(): void {
  addStrings('en', JSON.parse(english));
  setLanguage('en');
}

export function tokenRecord(
  id: string,
  name: string,
  key: string,
  changes: Partial<TokenRecord> = {},
): TokenRecord {
  const record = newDefaultToken();
  return {
    ...record,
    id,
    lastOp: OP_CREATED,
    ...changes,
    __decrypted: { ...record.__decrypted!, name, key },
  };
}

/** The token store's members that the views call, as the store itself declares them. */
type TokenViewMembers = Pick<
  PublishedServices['tokens'],
  | 'subscribe'
  | 'getTokens'
  | 'getTokenList'
  | 'getLiveRecords'
  | 'refresh'
  | 'addTokenConfig'
  | 'updateTokenConfig'
  | 'deleteTokenConfig'
  | 'undeleteTokenConfig'
>;

export interface FakeTokens extends TokenViewMembers {
  records: TokenRecord[];
  calls: string[];
  /** The next operations fail this way: an Error rejects, false answers a failed save. */
  failWith: Error | false | null;
  /** False: changes are stored but the synchronisation state written after them is not. */
  syncStateSaved: boolean;
  /** Holds every operation until `release` is called. */
  hold(): void;
  release(): void;
}

export function createFakeTokens(records: TokenRecord[] = []): FakeTokens {
  const value = writable({ version: 0 });
  let gate: Promise<void> = Promise.resolve();
  let open: () => void = () => undefined;
  let version = 0;
  let shown: TokenRecord[] = [];
  const fake: FakeTokens = {
    records,
    calls: [],
    failWith: null,
    syncStateSaved: true,
    hold() {
      gate = new Promise((resolve) => (open = resolve));
    },
    release() {
      open();
      gate = Promise.resolve();
    },
    subscribe: value.subscribe,
    refresh(sortMethod) {
      fake.calls.push(`refresh:${sortMethod ?? ''}`);
      shown = fake.records.map((record) => ({
        ...record,
        token: record.lastOp === OP_DELETED ? '' : (totpCode(record.__decrypted?.key, 30) ?? ''),
      }));
      shown.sort((a, b) => Number(b.pinned) - Number(a.pinned));
      value.set({ version: ++version });
    },
    getTokens(_sort, deleted = false) {
      fake.calls.push('getTokens');
      return shown
        .filter((record) => (record.lastOp === OP_DELETED) === deleted)
        .map((record) => ({ ...record }));
    },
    getTokenList(sort, deleted = false) {
      const copies = fake.getTokens(sort, deleted);
      return {
        length: copies.length,
        names: copies.map((copy) => copy.__decrypted?.name ?? ''),
        at: (index) => copies[index],
      };
    },
    getLiveRecords(sort) {
      fake.calls.push(`getLiveRecords:${sort ?? ''}`);
      return shown.filter((record) => record.lastOp !== OP_DELETED);
    },
    addTokenConfig: (record) =>
      operate('add', () => void fake.records.push({ ...record, lastOp: OP_CREATED })),
    updateTokenConfig: (id, changes) =>
      operate('update', () => {
        const index = fake.records.findIndex((record) => record.id === id);
        fake.records[index] = { ...fake.records[index], ...changes };
      }),
    deleteTokenConfig: (id) => operate('delete', () => setLastOp(id, OP_DELETED)),
    undeleteTokenConfig: (id) => operate('undelete', () => setLastOp(id, OP_UNDELETED)),
  };
  function setLastOp(id: unknown, lastOp: number) {
    const record = fake.records.find((entry) => entry.id === id);
    if (record) {
      record.lastOp = lastOp;
    }
  }
  async function operate(name: string, apply: () => void): Promise<ChangeOutcome> {
    fake.calls.push(name);
    await gate;
    if (fake.failWith) {
      throw fake.failWith;
    }
    if (fake.failWith === false) {
      return { ok: false, reason: 'notWritten', detail: 'not saved' };
    }
    apply();
    return { ok: true, syncStateSaved: fake.syncStateSaved };
  }
  fake.refresh();
  return fake;
}

export function createViewContext(tokens: FakeTokens, extra: [unknown, unknown][] = []) {
  const toasts: ToastMessage[] = [];
  const spinners: string[] = [];
  const preferences = writable({ ...defaultPreferences('qv-light'), sortMethod: 'name' as 'name' | '-name' });
  const services = {
    appConfig,
    features: createFeatureSettings(),
    appState: writable({ ...initialUiState(), contentState: 'ready' as const }),
    tokens,
    preferences,
    searchTerm: writable(''),
    busyState: {
      startSpinner: (name: string) => spinners.push(`+${name}`),
      stopSpinner: (name: string) => spinners.push(`-${name}`),
    },
    toastStore: { add: (toast: ToastMessage) => toasts.push(toast), clear: () => (toasts.length = 0) },
    editedKey: writable<TokenRecord | undefined>(undefined),
    isLoggedIn: writable(true),
    showNextToken: writable(false),
    bodySize: writable({ height: 800, width: 1024 }),
    timer: writable({ secondsUntilTrigger: 1, seconds: 1, milliSeconds: 0 }),
    isScannerSupported: writable<boolean | null>(false),
  };
  const context = new Map<unknown, unknown>([...Object.entries(services), ...extra]);
  return { ...services, context, toasts, spinners };
}
