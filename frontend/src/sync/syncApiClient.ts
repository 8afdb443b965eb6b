import { get, type Readable } from 'svelte/store';
import { uuidV4 } from '../utils/uuid';
import { INVALID_KEY, isServerId, splitAccessKey } from './accessKey';
import { AnswerTooLargeError, readBoundedText } from './boundedText';
import { formPayload, signatureHeaders, type FormFields } from './signing';
import type { SyncConfiguration } from './syncConfig';
import { routeOf, safeErrorText, SyncRequestError } from './syncErrors';
import type { TimeSkewSample } from './timeSkew';

export const SYNC_REQUEST_TIMEOUT = 8000;
/** Larger answers are refused unread: a vault of thousands of tokens stays far below this. */
export const MAX_ANSWER_BYTES = 16 * 1024 * 1024;
export const CANNOT_CONNECT = 'Cannot connect to server';

/** A whole answer: status, headers and the body read within the time-out. */
export interface SignedAnswer {
  status: number;
  ok: boolean;
  headers: Headers;
  text: string;
}

export interface SyncDownResult {
  status: number;
  content: unknown;
  jwt?: string;
}

export interface SignedRequest {
  method: 'GET' | 'POST';
  headers?: [string, string][];
  /** Form fields of a POST, in the order they are appended and signed. */
  fields?: FormFields;
  /** Runs when the headers have arrived, before the body is read. */
  onResponse?: (response: Response) => void;
}

export interface SyncApiClient {
  registerWithServer(): Promise<string | undefined>;
  syncUp(vault: unknown): Promise<false | SignedAnswer>;
  syncDown(force?: boolean): Promise<false | SyncDownResult>;
  ping(apiKey: string): Promise<boolean>;
  signedFetch(
    url: string,
    request: SignedRequest,
    config: SyncConfiguration,
    timeoutMs?: number,
  ): Promise<SignedAnswer>;
  /** Whether an upload or a download is in flight (a transfer asked for now would be refused). */
  isBusy(): boolean;
  /** Resolves once no transfer is in flight. */
  whenIdle(): Promise<void>;
}

export interface SyncApiClientDeps {
  appConfig: { sync: { server: Readonly<Record<string, string>> } };
  syncConfig: Readable<SyncConfiguration>;
  timeSkew: { add(sample: TimeSkewSample): void };
  preferences: Readable<{ userLanguage?: unknown }>;
  /** The uploaded state's JSON text (the stored vault without its in-memory secret parts). */
  serializeState: (vault: never) => string;
  /** Transfers are refused while the vault is locked. */
  isLoggedIn?: Readable<boolean>;
  fetch?: typeof fetch;
  now?: () => number;
  nonce?: () => string;
  maxAnswerBytes?: number;
}

const STATES_HUB_TOKEN = 'x-qvl-states-auth';

export function createSyncApiClient(deps: SyncApiClientDeps): SyncApiClient {
  const doFetch =
    deps.fetch ?? ((input: RequestInfo | URL, init?: RequestInit) => globalThis.fetch(input, init));
  const now = deps.now ?? Date.now;
  const nonce = deps.nonce ?? (() => uuidV4().replaceAll('-', ''));
  const maxAnswerBytes = deps.maxAnswerBytes ?? MAX_ANSWER_BYTES;
  let uploading = false;
  let downloading = false;
  let idleWaiters: (() => void)[] = [];

  const unlocked = () => (deps.isLoggedIn ? get(deps.isLoggedIn) : true);
  const busy = () => uploading || downloading;

  function settled(): void {
    if (busy()) {
      return;
    }
    const waiters = idleWaiters;
    idleWaiters = [];
    waiters.forEach((resolve) => resolve());
  }

  function apiBase(config: SyncConfiguration): string {
    const servers = deps.appConfig.sync.server;
    return servers[config.serverToUse] ?? servers.prod;
  }

  function idsQuery(accountId: string, userId: string, config: SyncConfiguration): string {
    const groupId = config.__decrypted?.groupId ?? 'default';
    return `&account_id=${accountId}&user_id=${userId}&group_id=${groupId}&client_id=${config.clientId ?? ''}`;
  }

  function idFields(config: SyncConfiguration): [string, string][] {
    const secret = config.__decrypted;
    return [
      ['account_id', String(secret?.accountId ?? '')],
      ['user_id', String(secret?.userId ?? '')],
      ['group_id', String(secret?.groupId ?? '')],
      ['client_id', String(config.clientId ?? '')],
    ];
  }

  async function signedFetch(
    url: string,
    request: SignedRequest,
    config: SyncConfiguration,
    timeoutMs = SYNC_REQUEST_TIMEOUT,
  ): Promise<SignedAnswer> {
    const key = splitAccessKey(config.__decrypted?.apiKey);
    const route = routeOf(url);
    const fields = request.fields;
    const payload = request.method === 'POST' && fields ? formPayload(fields) : url;
    const headers = new Headers(request.headers ?? []);
    for (const [name, value] of await signatureHeaders({ key, stk: nonce(), sts: now(), payload })) {
      headers.set(name, value);
    }
    let body: FormData | undefined;
    if (request.method === 'POST' && fields) {
      body = new FormData();
      for (const [name, value] of fields) {
        body.append(name, value);
      }
    }
    const controller = new AbortController();
    let timedOut!: () => void;
    const aborted = new Promise<never>((_resolve, reject) => {
      timedOut = () =>
        reject(
          new SyncRequestError(`SYNC: fetch request aborted after timeout (${timeoutMs}ms). Route: ${route}`),
        );
    });
    aborted.catch(() => undefined);
    const timer = setTimeout(() => {
      timedOut();
      controller.abort();
    }, timeoutMs);
    try {
      headers.set('x-qvl-t0', String(now()));
      const response = await Promise.race([
        doFetch(url, {
          method: request.method,
          headers,
          body,
          credentials: 'omit',
          signal: controller.signal,
        }),
        aborted,
      ]);
      request.onResponse?.(response);
      const text = await readBoundedText(response, maxAnswerBytes, aborted);
      return { status: response.status, ok: response.ok, headers: response.headers, text };
    } catch (error) {
      if (error instanceof SyncRequestError) {
        throw error;
      }
      if (error instanceof AnswerTooLargeError) {
        throw new SyncRequestError(`SYNC: answer too large. Route: ${route}`);
      }
      throw new SyncRequestError(`SYNC: request failed (${safeErrorText(error)}). Route: ${route}`);
    } finally {
      clearTimeout(timer);
    }
  }

  async function registerWithServer(): Promise<string | undefined> {
    const config = get(deps.syncConfig);
    try {
      const answer = await signedFetch(
        `${apiBase(config)}/clients`,
        { method: 'POST', fields: [...idFields(config), ['client_name', String(config.clientName ?? '')]] },
        config,
      );
      if (!answer.ok) {
        console.error('Response not ok, unable to register client', answer.status);
        return undefined;
      }
      let id: unknown;
      try {
        id = (JSON.parse(answer.text) as { client_id?: unknown } | null)?.client_id;
      } catch {
        console.error('registerWithServer: the answer is not JSON');
        return undefined;
      }
      if (!isServerId(id)) {
        console.error('Unable to register client under ', config.clientId);
        return undefined;
      }
      return id;
    } catch (error) {
      console.error('registerWithServer:', safeErrorText(error));
      return undefined;
    }
  }

  async function syncUp(vault: unknown): Promise<false | SignedAnswer> {
    const config = get(deps.syncConfig);
    if (!config.enabled || !config.clientId || !config.isLocalStateDirty || busy() || !unlocked()) {
      return false;
    }
    uploading = true;
    try {
      const language = get(deps.preferences).userLanguage;
      return await signedFetch(
        `${apiBase(config)}/states`,
        {
          method: 'POST',
          fields: [
            ...idFields(config),
            ['client_name', String(config.clientName ?? '')],
            ['has_pwd_change', config.hasPasswordChange ? '1' : '0'],
            ['lang', typeof language === 'string' ? language : ''],
            ['state', deps.serializeState(vault as never)],
          ],
        },
        config,
      );
    } finally {
      uploading = false;
      settled();
    }
  }

  function decodeStates(answer: SignedAnswer): unknown {
    let content: unknown;
    try {
      content = JSON.parse(answer.text);
    } catch {
      console.error('Error fetching updates from server');
      throw new SyncRequestError(`SYNC: the answer is not JSON. Route: /states, status ${answer.status}`);
    }
    if (content === null) {
      return [];
    }
    const shared = content as { state?: unknown; sid?: unknown };
    if (
      typeof content === 'object' &&
      (shared.state !== undefined || shared.sid !== undefined) &&
      !isServerId(shared.sid)
    ) {
      console.error('Error fetching updates from server');
      throw new SyncRequestError(
        `SYNC: the answer carries an invalid sid. Route: /states, status ${answer.status}`,
      );
    }
    return content;
  }

  async function syncDown(force = false): Promise<false | SyncDownResult> {
    const config = get(deps.syncConfig);
    if (!config.enabled || busy() || !unlocked()) {
      return false;
    }
    downloading = true;
    try {
      const secret = config.__decrypted;
      let url = `${apiBase(config)}/states${idsQuery(secret?.accountId ?? '', secret?.userId ?? '', config)}`;
      // A stored sid that could not have come from a good server is not sent back.
      if (config.lastSharedStateSid && isServerId(config.lastSharedStateSid)) {
        url += `&sid=${config.lastSharedStateSid}`;
      }
      if (force) {
        url += '&force=1';
      }
      const answer = await signedFetch(
        url,
        {
          method: 'GET',
          onResponse: (response) => {
            if (response.ok) {
              const t3 = now();
              const header = (name: string) => response.headers.get(name) ?? 0;
              deps.timeSkew.add({
                t0: header('x-qvl-t0'),
                t1: header('x-qvl-t1'),
                t2: header('x-qvl-t2'),
                t3,
              });
            }
          },
        },
        config,
      );
      if (!answer.ok) {
        return { status: answer.status, content: CANNOT_CONNECT };
      }
      const jwt = answer.headers.get(STATES_HUB_TOKEN) ?? '';
      if (answer.status === 202 || answer.status === 204) {
        return { status: answer.status, content: '', jwt };
      }
      return { status: answer.status, content: decodeStates(answer), jwt };
    } finally {
      downloading = false;
      settled();
    }
  }

  async function ping(apiKey: string): Promise<boolean> {
    const config = get(deps.syncConfig);
    const candidate = splitAccessKey(apiKey);
    if (!isServerId(candidate.accountId) || !isServerId(candidate.userId)) {
      throw new Error(INVALID_KEY);
    }
    // The candidate key signs and names its own account and user: the stored ones may be a previous key's.
    const signing: SyncConfiguration = { ...config, __decrypted: { ...config.__decrypted, apiKey } };
    const url = `${apiBase(config)}/ping${idsQuery(candidate.accountId, candidate.userId, config)}`;
    const answer = await signedFetch(url, { method: 'GET' }, signing);
    return answer.status === 200;
  }

  return {
    registerWithServer,
    syncUp,
    syncDown,
    ping,
    signedFetch,
    isBusy: busy,
    whenIdle: () => (busy() ? new Promise<void>((resolve) => idleWaiters.push(resolve)) : Promise.resolve()),
  };
}
