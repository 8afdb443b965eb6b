import { createParser, type EventSourceMessage } from 'eventsource-parser';

/** Events larger than this are refused before their data is decoded. */
export const MAX_EVENT_CHARS = 64 * 1024;

/** Ends the stream; the wait of its caller fails. */
export class FatalStreamError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'FatalStreamError';
  }
}

/** A stream that should be reopened later (a server end, a 5xx, a network failure, an oversized event). */
export class RetryableStreamError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'RetryableStreamError';
  }
}

/** Page visibility, so that a hidden page holds no connection open. */
export interface Visibility {
  isHidden(): boolean;
  /** Calls the listener on every change; returns the unsubscribe function. */
  onChange(listener: () => void): () => void;
}

export interface EventStreamOptions {
  url: string;
  headers: Record<string, string>;
  /** Aborting it ends the stream normally. */
  signal: AbortSignal;
  /** Checks the opened response; throws a `FatalStreamError` or a `RetryableStreamError` to refuse it. */
  onOpen(response: Response): void;
  /** One complete event; may throw to end (fatal) or reopen (retryable) the stream. */
  onEvent(message: EventSourceMessage): void;
  /** The server ended the stream; throws to say how to go on. */
  onClose(): void;
  /** Any other failure: returns the delay before reopening, or throws to end the stream as failed. */
  onError(error: unknown): number;
  fetch?: typeof fetch;
  visibility?: Visibility;
  maxEventChars?: number;
}

export function documentVisibility(): Visibility | undefined {
  if (typeof document === 'undefined') {
    return undefined;
  }
  return {
    isHidden: () => document.visibilityState === 'hidden',
    onChange(listener) {
      document.addEventListener('visibilitychange', listener);
      return () => document.removeEventListener('visibilitychange', listener);
    },
  };
}

function sleep(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(done, ms);
    signal.addEventListener('abort', done, { once: true });
    function done() {
      clearTimeout(timer);
      signal.removeEventListener('abort', done);
      resolve();
    }
  });
}

async function readEvents(
  body: ReadableStream<Uint8Array>,
  signal: AbortSignal,
  maxEventChars: number,
  onId: (id: string) => void,
  onEvent: (message: EventSourceMessage) => void,
): Promise<void> {
  let failure: unknown;
  const parser = createParser({
    maxBufferSize: maxEventChars,
    onId,
    onEvent(message) {
      if (failure === undefined) {
        try {
          onEvent(message);
        } catch (error) {
          failure = error;
        }
      }
    },
    onError(error) {
      if (error.type === 'max-buffer-size-exceeded') {
        failure ??= new RetryableStreamError('live-update event too large');
      }
    },
  });
  const reader = body.getReader();
  const decoder = new TextDecoder();
  const stop = () => void reader.cancel().catch(() => undefined);
  signal.addEventListener('abort', stop, { once: true });
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done || signal.aborted) {
        return;
      }
      parser.feed(decoder.decode(value, { stream: true }));
      if (failure !== undefined) {
        throw failure;
      }
    }
  } finally {
    signal.removeEventListener('abort', stop);
    stop();
  }
}

/**
 * Runs a server-sent-events stream over fetch (so that it can send an Authorization header) until it is aborted
 * (resolves) or a handler ends it as failed (rejects). Reconnects send the last event id; the delay before a
 * reconnect is what `onError` returns. While the page is hidden the connection is closed, and it is opened again
 * at once when the page shows.
 */
export async function runEventStream(options: EventStreamOptions): Promise<void> {
  const { signal } = options;
  const doFetch =
    options.fetch ?? ((input: RequestInfo | URL, init?: RequestInit) => globalThis.fetch(input, init));
  const maxEventChars = options.maxEventChars ?? MAX_EVENT_CHARS;
  const visibility = options.visibility ?? documentVisibility();
  let lastEventId: string | undefined;

  while (!signal.aborted) {
    if (visibility?.isHidden()) {
      await untilVisible(visibility, signal);
      continue;
    }
    const attempt = new AbortController();
    const abortAttempt = () => attempt.abort();
    signal.addEventListener('abort', abortAttempt, { once: true });
    let hiddenMeanwhile = false;
    const stopWatching = visibility?.onChange(() => {
      if (visibility.isHidden()) {
        hiddenMeanwhile = true;
        attempt.abort();
      }
    });
    try {
      const headers: Record<string, string> = { ...options.headers, accept: 'text/event-stream' };
      if (lastEventId !== undefined) {
        headers['last-event-id'] = lastEventId;
      }
      const response = await doFetch(options.url, {
        method: 'GET',
        headers,
        credentials: 'omit',
        cache: 'no-store',
        signal: attempt.signal,
      });
      options.onOpen(response);
      if (!response.body) {
        throw new RetryableStreamError('live-update answer without a body');
      }
      await readEvents(
        response.body,
        attempt.signal,
        maxEventChars,
        (id) => (lastEventId = id),
        options.onEvent,
      );
      if (signal.aborted || hiddenMeanwhile) {
        continue;
      }
      options.onClose();
      throw new RetryableStreamError('live-update stream ended by the server');
    } catch (error) {
      if (signal.aborted || hiddenMeanwhile) {
        continue;
      }
      if (error instanceof FatalStreamError) {
        throw error;
      }
      await sleep(options.onError(error), signal);
    } finally {
      stopWatching?.();
      signal.removeEventListener('abort', abortAttempt);
      attempt.abort();
    }
  }
}

function untilVisible(visibility: Visibility, signal: AbortSignal): Promise<void> {
  return new Promise((resolve) => {
    const stop = visibility.onChange(() => {
      if (!visibility.isHidden()) {
        finish();
      }
    });
    signal.addEventListener('abort', finish, { once: true });
    function finish() {
      stop();
      signal.removeEventListener('abort', finish);
      resolve();
    }
  });
}
