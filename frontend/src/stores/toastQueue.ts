import { writable, type Readable } from 'svelte/store';
import { appConfig } from '../config/appConfig';
import { uuidV4 } from '../utils/uuid';

export interface ToastMessage {
  /** HTML; text from users or peers must reach it escaped (translateWithArgs does so). */
  message: string;
  classes?: string;
  callback?: (toast: ToastMessage) => void;
  id?: string;
}

/** The classes of a success, a warning and a failure toast. */
export const OK_TOAST = 'qv-pill qv-pill-ok';
export const WARNING_TOAST = 'qv-pill qv-pill-warning';
export const DANGER_TOAST = 'qv-pill qv-pill-danger';

/** Where a view (or the application root) puts a toast; the toast list draws what it holds. */
export interface ToastSink {
  add(toast: ToastMessage): void;
}

export interface ToastQueue extends Readable<number>, ToastSink {
  get(): ToastMessage[];
  clear(): void;
  set(count: number): void;
}

export function createToastQueue(lifetime: number = appConfig.statusMessageTimeout): ToastQueue {
  const count = writable(0);
  let queue: ToastMessage[] = [];
  const timers = new Map<string, ReturnType<typeof setTimeout>>();

  function remove(id: string): void {
    timers.delete(id);
    const toast = queue.find((entry) => entry.id === id);
    queue = queue.filter((entry) => entry.id !== id);
    if (toast?.callback) {
      toast.callback(toast);
    }
    count.set(queue.length);
  }

  function add(toast: ToastMessage): void {
    queue.push({ ...toast, id: uuidV4() });
    count.set(queue.length);
  }

  /** A toast's life starts when the list first reads it, not when it is added. */
  function get(): ToastMessage[] {
    for (const toast of queue) {
      const id = toast.id as string;
      if (!timers.has(id)) {
        timers.set(
          id,
          setTimeout(() => remove(id), lifetime),
        );
      }
    }
    return queue.map((toast) => ({ ...toast }));
  }

  function clear(): void {
    for (const timer of timers.values()) {
      clearTimeout(timer);
    }
    timers.clear();
    queue = [];
    count.set(0);
  }

  return { subscribe: count.subscribe, add, get, clear, set: count.set };
}

export const toastStore: ToastQueue = createToastQueue();
