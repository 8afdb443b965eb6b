import { derived, readable, writable, type Readable, type Writable } from 'svelte/store';
import { appConfig } from '../config/appConfig';

export interface TimerTick {
  /** Whole seconds elapsed in the current code period. */
  secondsUntilTrigger: number;
  /** Second of the minute, UTC. */
  seconds: number;
  milliSeconds: number;
}

export type TimerStore = Readable<TimerTick>;

export function timerTick(otpCycleDuration: number, now: number): TimerTick {
  const date = new Date(now);
  const seconds = date.getUTCSeconds();
  return {
    secondsUntilTrigger: seconds % otpCycleDuration,
    seconds,
    milliSeconds: date.getUTCMilliseconds(),
  };
}

/** Ticks only while someone listens. */
export function createTimerStore(
  otpCycleDuration: number,
  timerResolution: number,
  // Read Date.now on every tick, not once at creation: a clock swapped in later (a paused test clock) must count.
  now: () => number = () => Date.now(),
): TimerStore {
  return readable(timerTick(otpCycleDuration, now()), (set) => {
    set(timerTick(otpCycleDuration, now()));
    const interval = setInterval(() => set(timerTick(otpCycleDuration, now())), timerResolution);
    return () => clearInterval(interval);
  });
}

/** Seconds left in the period, halves rounded up: 30 at its start, 0 in its last half second. */
export function remainingSecondsOf(tick: TimerTick, otpCycleDuration: number): number {
  return Math.round(otpCycleDuration - ((tick.seconds % otpCycleDuration) + tick.milliSeconds / 1000));
}

export function createRemainingSeconds(source: TimerStore, otpCycleDuration: number): Readable<number> {
  return derived(source, (tick) => remainingSecondsOf(tick, otpCycleDuration), 0);
}

export const timer: TimerStore = createTimerStore(appConfig.otpCycleDuration, appConfig.timerResolution);
export const remainingSeconds: Readable<number> = createRemainingSeconds(timer, appConfig.otpCycleDuration);

/** Phase flags the countdown bar sets on every tick. */
export const showWarning: Writable<boolean> = writable(false);
export const showNextToken: Writable<boolean> = writable(false);
