// The page's one road to the native host. Only `injectedInvoke` touches the script the host places in the page;
// everything else is typed on top of `invoke`.

/** Request options the injected bridge understands: extra request headers (used by file writes). */
export interface InvokeOptions {
  headers?: Record<string, string>;
}

/** Argument forms the bridge can carry: a JSON object, or raw bytes. */
export type InvokeArgs = Record<string, unknown> | Uint8Array | ArrayBuffer | number[];

interface InjectedBridge {
  invoke(command: string, args?: InvokeArgs, options?: InvokeOptions): Promise<unknown>;
  transformCallback?(handler: (data: unknown) => void, once?: boolean): number;
  unregisterCallback?(id: number): void;
}

/** Rejection text when the page runs outside the host (platform "web", unit tests). */
export const HOST_UNAVAILABLE = 'host bridge unavailable';

function injectedBridge(): InjectedBridge | null {
  const candidate = (globalThis as { hostBridge?: Partial<InjectedBridge> }).hostBridge;
  return candidate && typeof candidate.invoke === 'function' ? (candidate as InjectedBridge) : null;
}

/** Turns whatever the host rejected with into its one message string. */
function hostMessage(reason: unknown): string {
  if (typeof reason === 'string') {
    return reason;
  }
  if (reason instanceof Error) {
    return reason.message;
  }
  try {
    return JSON.stringify(reason) ?? String(reason);
  } catch {
    return String(reason);
  }
}

/** The single adapter over the injected global; rejects with a string, as the host does. */
function injectedInvoke(command: string, args: InvokeArgs, options?: InvokeOptions): Promise<unknown> {
  const bridge = injectedBridge();
  if (!bridge) {
    return Promise.reject(HOST_UNAVAILABLE);
  }
  try {
    return Promise.resolve(bridge.invoke(command, args, options)).catch((reason: unknown) => {
      throw hostMessage(reason);
    });
  } catch (reason) {
    return Promise.reject(hostMessage(reason));
  }
}

/** Sends one host command; resolves with its JSON result (raw bytes for file reads), rejects with the host's text. */
export function invoke<T>(command: string, args: InvokeArgs = {}, options?: InvokeOptions): Promise<T> {
  return injectedInvoke(command, args, options) as Promise<T>;
}

/** Registers a page callback with the injected bridge (host-to-page messages); null outside the host. */
export function registerCallback(handler: (data: unknown) => void, once = false): number | null {
  const bridge = injectedBridge();
  return bridge?.transformCallback ? bridge.transformCallback(handler, once) : null;
}

export function unregisterCallback(id: number): void {
  injectedBridge()?.unregisterCallback?.(id);
}
