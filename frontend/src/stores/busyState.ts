import { writable, type Readable } from 'svelte/store';

export interface BusyStateValue {
  running: string[];
  isBusy: boolean;
}

export interface BusyState extends Readable<BusyStateValue> {
  startSpinner(name: string, immediate?: boolean): void;
  stopSpinner(name: string): void;
}

export const SPINNER_DELAY_MS = 1500;

export function createBusyState(): BusyState {
  const value: BusyStateValue = { running: [], isBusy: false };
  const store = writable(value);
  const pending = new Map<string, ReturnType<typeof setTimeout>>();

  function announce(): void {
    value.isBusy = value.running.length > 0;
    store.set(value);
  }

  function cancelPending(name: string): boolean {
    const timer = pending.get(name);
    if (timer === undefined) {
      return false;
    }
    clearTimeout(timer);
    pending.delete(name);
    return true;
  }

  function startSpinner(name: string, immediate = false): void {
    cancelPending(name);
    if (immediate) {
      value.running.push(name);
      announce();
      return;
    }
    // Delayed so that quick operations never flash a spinner.
    pending.set(
      name,
      setTimeout(() => {
        pending.delete(name);
        value.running.push(name);
        announce();
      }, SPINNER_DELAY_MS),
    );
  }

  function stopSpinner(name: string): void {
    if (cancelPending(name)) {
      // This stop ends the start that never showed; an earlier spinner of the same name is still running.
      return;
    }
    const index = value.running.lastIndexOf(name);
    if (index >= 0) {
      value.running.splice(index, 1);
    }
    announce();
  }

  return { subscribe: store.subscribe, startSpinner, stopSpinner };
}

export const busyState: BusyState = createBusyState();
