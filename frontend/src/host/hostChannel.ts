import { registerCallback, unregisterCallback } from './hostInvoke';

interface ChannelMessage {
  message?: unknown;
  index?: number;
  end?: boolean;
}

/** Ordered host-to-page messages: the host numbers them, the page hands them on in that order, then ends. */
export class HostChannel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;
  #nextIndex = 0;
  #early = new Map<number, T>();
  #endIndex: number | null = null;
  #open = true;

  constructor(onmessage: (message: T) => void = () => {}) {
    this.onmessage = onmessage;
    // Outside the host there is nothing to register; the command using the channel rejects anyway.
    this.id = registerCallback((data) => this.receive(data)) ?? 0;
  }

  /** What the channel becomes when it travels as a command argument. */
  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }

  receive(data: unknown): void {
    if (!this.#open || typeof data !== 'object' || data === null) {
      return;
    }
    const { message, index, end } = data as ChannelMessage;
    if (typeof index !== 'number') {
      return;
    }
    if (end) {
      this.#endIndex = index;
    } else if (index === this.#nextIndex) {
      this.#deliver(message as T);
      while (this.#early.has(this.#nextIndex)) {
        const next = this.#early.get(this.#nextIndex) as T;
        this.#early.delete(this.#nextIndex);
        this.#deliver(next);
      }
    } else if (index > this.#nextIndex) {
      this.#early.set(index, message as T);
    }
    if (this.#endIndex !== null && this.#nextIndex >= this.#endIndex) {
      this.#open = false;
      unregisterCallback(this.id);
    }
  }

  #deliver(message: T): void {
    this.#nextIndex += 1;
    this.onmessage(message);
  }
}
