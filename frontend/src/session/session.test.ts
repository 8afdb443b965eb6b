import { describe, expect, it } from 'vitest';
import { createPasswordAttempts } from './passwordAttempts';
import { createVaultLock } from './vaultLock';

describe('password attempts', () => {
  function counter() {
    let now = 1_000;
    const attempts = createPasswordAttempts({ maxFailures: 8, lockoutMs: 30_000, now: () => now });
    return { attempts, advance: (ms: number) => (now += ms) };
  }

  it('answers eight wrong passwords in a row; the ninth locks out for 30 s, then the count starts again', () => {
    const { attempts, advance } = counter();
    const starts = Array.from({ length: 9 }, () => attempts.recordFailure());
    expect(starts).toEqual([false, false, false, false, false, false, false, false, true]);
    expect(attempts.isLockedOut()).toBe(true);
    // Further tries during the lock-out neither extend it nor start another.
    expect(attempts.recordFailure()).toBe(false);
    advance(29_999);
    expect(attempts.lockoutRemaining()).toBe(1);
    advance(1);
    expect(attempts.isLockedOut()).toBe(false);
    expect(attempts.failures()).toBe(0);
  });

  it('a right password ends the row', () => {
    const { attempts } = counter();
    for (let count = 0; count < 8; count += 1) {
      attempts.recordFailure();
    }
    attempts.recordSuccess();
    expect(attempts.failures()).toBe(0);
    expect(attempts.recordFailure()).toBe(false);
  });
});

describe('held work', () => {
  it('is waited for until the last of several has ended', async () => {
    const lock = createVaultLock();
    const ends: (() => void)[] = [];
    const work = () => lock.hold(() => new Promise<void>((resolve) => ends.push(resolve)));
    const first = work();
    const second = work();
    let released = false;
    const waiting = lock.whenReleased().then(() => (released = true));
    ends[0]();
    await first;
    expect(lock.isHeld()).toBe(true);
    expect(released).toBe(false);
    ends[1]();
    await Promise.all([second, waiting]);
    expect(released).toBe(true);
    expect(lock.isHeld()).toBe(false);
  });

  it('a failing piece of work releases the lock too', async () => {
    const lock = createVaultLock();
    await expect(lock.hold(() => Promise.reject(new Error('failed')))).rejects.toThrow('failed');
    expect(lock.isHeld()).toBe(false);
    await lock.whenReleased();
  });
});
