import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { appConfig } from '../config/appConfig';
import { createVaultLock } from '../session/vaultLock';
import { STORED, storageFailure, storageSuccess } from '../storage/storageResult';
import { createUserStore, type UserRecordStorage } from './userStore';

const UNREADABLE = Symbol('unreadable');

function memoryStorage(record?: unknown) {
  const files = new Map<string, unknown>(record === undefined ? [] : [['user_config', record]]);
  const storage: UserRecordStorage = {
    getKey: vi.fn(async (key: string, defaultValue: unknown = null) =>
      files.get(key) === UNREADABLE
        ? storageFailure('getKey', key, 'unreadable')
        : storageSuccess(files.get(key) ?? defaultValue),
    ),
    setKey: vi.fn(async (key: string, value: unknown) => {
      files.set(key, JSON.parse(JSON.stringify(value)));
      return STORED;
    }),
  };
  return { storage, files };
}

const passwordBytes = new TextEncoder().encode('a long enough password');

afterEach(() => {
  appConfig.platform = 'unknown';
  vi.restoreAllMocks();
});

describe('user store', () => {
  it.each([
    ['web', { passwordHint: 'pets' }],
    ['desktop', { passwordHint: 'pets' }],
    ['ios', { passwordHint: 'pets', password: 'a long enough password' }],
    ['android', { passwordHint: 'pets', password: 'a long enough password' }],
  ] as const)('on %s, store writes %o without encryption', async (platform, expected) => {
    appConfig.platform = platform;
    const { storage, files } = memoryStorage();
    const user = createUserStore(() => storage);
    user.set({ password: passwordBytes, passwordHint: 'pets' });
    await user.store();
    expect(files.get('user_config')).toEqual(expected);
    expect(storage.setKey).toHaveBeenCalledWith('user_config', expected, false);
  });

  it('a failed write is logged and keeps the password in memory', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { storage } = memoryStorage();
    vi.mocked(storage.setKey).mockResolvedValueOnce(storageFailure('setKey', 'user_config', 'disk full'));
    const user = createUserStore(() => storage);
    user.set({ password: passwordBytes, passwordHint: '' });
    await user.store();
    expect(user.dump().password).toBe(passwordBytes);
    expect(errors).toHaveBeenCalledWith(
      'Failed to store user details, resetting userStore',
      expect.any(Error),
    );
  });

  it('load overlays the stored record read without decryption; an absent one changes nothing', async () => {
    const { storage, files } = memoryStorage();
    const user = createUserStore(() => storage);
    user.set({ password: passwordBytes, passwordHint: 'old' });
    await user.load();
    expect(user.dump()).toEqual({ password: passwordBytes, passwordHint: 'old' });
    files.set('user_config', { passwordHint: 'new' });
    await user.load();
    expect(user.dump()).toEqual({ password: passwordBytes, passwordHint: 'new' });
    expect(storage.getKey).toHaveBeenCalledWith('user_config', null, false, false);
  });

  it('storeHint keeps a stored password next to the new hint and announces', async () => {
    const { storage, files } = memoryStorage({ passwordHint: 'old', password: 'stored secret' });
    const user = createUserStore(() => storage);
    const seen = vi.fn();
    user.subscribe(seen);
    await user.storeHint('new');
    expect(files.get('user_config')).toEqual({ passwordHint: 'new', password: 'stored secret' });
    expect(seen).toHaveBeenCalledTimes(2);
  });

  it('delete keeps only the hint, and resets the value only when asked', async () => {
    const { storage, files } = memoryStorage({ passwordHint: 'pets', password: 'stored secret' });
    const user = createUserStore(() => storage);
    user.set({ password: passwordBytes, passwordHint: 'pets' });
    await user.delete(false);
    expect(files.get('user_config')).toEqual({ passwordHint: 'pets' });
    expect(user.dump().password).toBe(passwordBytes);
    files.set('user_config', { password: 'x' });
    await user.delete();
    expect(files.get('user_config')).toEqual({});
    expect(get(user)).toEqual({ password: null, passwordHint: '' });
  });

  it.each([
    ['the hint alone', { passwordHint: 'pets' }],
    ['nothing', {}],
  ])('delete does not write again a record that holds %s', async (_case, record) => {
    const { storage } = memoryStorage(record);
    await createUserStore(() => storage).delete(false);
    expect(storage.setKey).not.toHaveBeenCalled();
  });

  it('never writes over a record it could not read', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { storage } = memoryStorage(UNREADABLE);
    const user = createUserStore(() => storage);
    await user.storeHint('new hint');
    await user.delete();
    await user.load();
    expect(storage.setKey).not.toHaveBeenCalled();
    expect(get(user).passwordHint).toBe('');
    expect(console.error).toHaveBeenCalledWith(
      'Failed to storeHint in user details, resetting userStore',
      expect.any(Error),
    );
  });

  it('forgets the password when the vault locks', () => {
    const lock = createVaultLock();
    const { storage } = memoryStorage();
    const user = createUserStore(() => storage, lock);
    user.set({ password: passwordBytes, passwordHint: 'pets' });
    lock.lock();
    expect(get(user)).toEqual({ password: '', passwordHint: 'pets' });
  });

  it('without a storage service every operation logs instead of throwing', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const user = createUserStore(() => null);
    await user.store();
    await user.load();
    await user.storeHint('h');
    await user.delete(false);
    expect(errors).toHaveBeenCalledTimes(4);
  });
});
