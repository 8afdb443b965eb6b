import { createHmac } from 'node:crypto';
import { writable } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createSyncApiClient, type SyncApiClientDeps } from './syncApiClient';
import { syncConfigDefaults, type SyncConfiguration } from './syncConfig';

const KEY = 'jyx_acct42_user7_SignA1_0123456789abcdef0123456789abcdef';
const BASE = 'https://sync.test/?route=';
const STK = 'f3b0c44298fc1c149afbf4c8996fb924';
const STS = 1800000000000;
const IDS = '&account_id=acct42&user_id=user7&group_id=default&client_id=c000001';

interface Sent {
  url: string;
  init: RequestInit;
}

function configWith(fields: Partial<SyncConfiguration> = {}): SyncConfiguration {
  const base = syncConfigDefaults();
  return {
    ...base,
    enabled: true,
    clientId: 'c000001',
    clientName: 'mac-bolatuze',
    isLocalStateDirty: true,
    ...fields,
    __decrypted: {
      apiKey: KEY,
      accountId: 'acct42',
      userId: 'user7',
      groupId: 'default',
      ...fields.__decrypted,
    },
  };
}

function setup(
  answer: (sent: Sent) => Response | Promise<Response>,
  fields: Partial<SyncConfiguration> = {},
) {
  const sent: Sent[] = [];
  const samples: unknown[] = [];
  const syncConfig = writable(configWith(fields));
  const isLoggedIn = writable(true);
  const deps: SyncApiClientDeps = {
    appConfig: { sync: { server: { prod: BASE, local: 'http://127.0.0.1:1/?route=' } } },
    syncConfig,
    timeSkew: { add: (sample) => samples.push(sample) },
    preferences: writable({ userLanguage: 'fr' }),
    serializeState: (vault) => JSON.stringify(vault),
    isLoggedIn,
    now: () => STS,
    nonce: () => STK,
    fetch: (async (url: string, init: RequestInit) => {
      const entry = { url, init };
      sent.push(entry);
      return answer(entry);
    }) as typeof fetch,
  };
  return { client: createSyncApiClient(deps), sent, samples, syncConfig, isLoggedIn, deps };
}

const headersOf = (entry: Sent) => Object.fromEntries(new Headers(entry.init.headers).entries());
const formOf = (entry: Sent) => [...(entry.init.body as FormData).entries()].map(([k, v]) => [k, String(v)]);

function json(status: number, body: unknown, headers: Record<string, string> = {}): Response {
  return new Response(body === undefined ? null : typeof body === 'string' ? body : JSON.stringify(body), {
    status,
    headers,
  });
}

/** Real turns of the event loop until `done` holds (Web Crypto signs off the script thread). */
async function until(done: () => boolean): Promise<void> {
  const deadline = performance.now() + 4000;
  while (!done()) {
    if (performance.now() > deadline) {
      throw new Error('condition never held');
    }
    await new Promise((resolve) => setImmediate(resolve));
  }
}

const fakeTimeouts = () => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });

let errors: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  errors.mockRestore();
});

/** Everything logged, as one text: no access key or id may appear in it. */
const logged = () => JSON.stringify(errors.mock.calls);

describe('request signature', () => {
  // Expected signatures computed independently with Node's crypto (HMAC-SHA256 over stk/sts/sid/payload).
  it.each([
    [
      'GET /states',
      '',
      `${BASE}/states${IDS}`,
      '20bffc646b477e5ec8b653b974d7447baf336a24e669e5910987ffc6d2462659',
    ],
    [
      'GET /states with sid',
      '000000000042',
      `${BASE}/states${IDS}&sid=000000000042`,
      'cf9f2ea4cf46842d2c065d8870d410be807239a8301f2bae3ad6aa4459f978c7',
    ],
  ])('%s', async (_name, sid, url, signature) => {
    const { client, sent } = setup(() => json(204, undefined), { lastSharedStateSid: sid });
    await client.syncDown();
    expect(sent[0].url).toBe(url);
    expect(headersOf(sent[0])).toMatchObject({
      'x-qvl-auth-stk': STK,
      'x-qvl-auth-sts': String(STS),
      'x-qvl-auth-sid': 'signa1',
      'x-qvl-auth-sig': signature,
      'x-qvl-t0': String(STS),
    });
    expect(sent[0].init.credentials).toBe('omit');
  });

  it('POST /clients signs its fields as one compact JSON object', async () => {
    const { client, sent } = setup(() => json(200, { client_id: 'c000009' }));
    expect(await client.registerWithServer()).toBe('c000009');
    expect(sent[0].url).toBe(`${BASE}/clients`);
    expect(formOf(sent[0])).toEqual([
      ['account_id', 'acct42'],
      ['user_id', 'user7'],
      ['group_id', 'default'],
      ['client_id', 'c000001'],
      ['client_name', 'mac-bolatuze'],
    ]);
    expect(headersOf(sent[0])['x-qvl-auth-sig']).toBe(
      'edb112585ac79afa2417d38a0582f5bfed25427527308c3fd2b1ff299f52d772',
    );
  });

  it('an upload sends its fields in order, the password-change flag as text', async () => {
    const { client, sent } = setup(() => json(204, undefined), { hasPasswordChange: true });
    const answer = await client.syncUp({ format: 4, config: [] });
    expect(answer && answer.status).toBe(204);
    expect(formOf(sent[0])).toEqual([
      ['account_id', 'acct42'],
      ['user_id', 'user7'],
      ['group_id', 'default'],
      ['client_id', 'c000001'],
      ['client_name', 'mac-bolatuze'],
      ['has_pwd_change', '1'],
      ['lang', 'fr'],
      ['state', '{"format":4,"config":[]}'],
    ]);
  });

  it.each([
    ['four parts', 'jyx_acct42_user7_0123abcd'],
    ['an empty key', ''],
    ['an empty secret', 'jyx_acct42_user7_SignA1_'],
  ])('a key of %s fails with __invalid_key__ and sends nothing', async (_name, apiKey) => {
    const { client, sent } = setup(() => json(200, { client_id: 'c1' }), {
      __decrypted: { apiKey, accountId: 'acct42', userId: 'user7', groupId: 'default' },
    });
    await expect(client.syncDown()).rejects.toThrow('__invalid_key__');
    await expect(client.ping(apiKey)).rejects.toThrow('__invalid_key__');
    expect(await client.registerWithServer()).toBeUndefined();
    expect(sent).toEqual([]);
  });
});

describe('ping', () => {
  it('signs with the candidate key and names its own account and user', async () => {
    const candidate = 'jyx_other9_person3_SidB2_fedcba9876543210fedcba9876543210';
    const { client, sent } = setup(() => json(200, 'pong'));
    expect(await client.ping(candidate)).toBe(true);
    const url = `${BASE}/ping&account_id=other9&user_id=person3&group_id=default&client_id=c000001`;
    expect(sent[0].url).toBe(url);
    const expected = createHmac('sha256', 'fedcba9876543210fedcba9876543210')
      .update(`${STK}/${STS}/sidb2/${url}`)
      .digest('hex');
    expect(headersOf(sent[0])).toMatchObject({ 'x-qvl-auth-sid': 'sidb2', 'x-qvl-auth-sig': expected });
  });

  it.each([201, 401, 500])('answers false to status %i', async (status) => {
    const { client } = setup(() => json(status, ''));
    expect(await client.ping(KEY)).toBe(false);
  });
});

describe('download answers', () => {
  const TIMES = { 'x-qvl-t0': String(STS), 'x-qvl-t1': String(STS + 20), 'x-qvl-t2': String(STS + 30) };
  it.each([
    [
      '202',
      json(202, '', { 'x-qvl-states-auth': 'hub1', ...TIMES }),
      { status: 202, content: '', jwt: 'hub1' },
      1,
    ],
    [
      '204',
      json(204, undefined, { 'x-qvl-states-auth': 'hub2', ...TIMES }),
      { status: 204, content: '', jwt: 'hub2' },
      1,
    ],
    [
      '200 with a state',
      json(
        200,
        { state: { config: [] }, sid: '000000000007', received_at_ts: 5 },
        { 'x-qvl-states-auth': 'h', ...TIMES },
      ),
      { status: 200, content: { state: { config: [] }, sid: '000000000007', received_at_ts: 5 }, jwt: 'h' },
      1,
    ],
    ['200 null', json(200, 'null', TIMES), { status: 200, content: [], jwt: '' }, 1],
    [
      '500',
      json(500, 'oops', { 'x-qvl-states-auth': 'no' }),
      { status: 500, content: 'Cannot connect to server' },
      0,
    ],
  ])('%s', async (_name, response, expected, sampleCount) => {
    const { client, samples } = setup(() => response);
    expect(await client.syncDown()).toEqual(expected);
    expect(samples).toHaveLength(sampleCount);
  });

  it.each([
    ['a body that is not JSON', json(200, '<html>')],
    ['an empty body', json(200, '')],
    ['a sid outside the URL-safe set', json(200, { state: {}, sid: '1&client_id=x' })],
    ['a state without a sid', json(200, { state: {} })],
  ])('%s fails the download', async (_name, response) => {
    const { client } = setup(() => response);
    await expect(client.syncDown()).rejects.toThrow(/Route: \/states/);
    expect(client.isBusy()).toBe(false);
  });

  it('does not send back a stored sid that a good server could not have issued', async () => {
    const { client, sent } = setup(() => json(204, undefined), { lastSharedStateSid: 'a b' });
    await client.syncDown();
    expect(sent[0].url).toBe(`${BASE}/states${IDS}`);
  });

  it.each([
    ['empty', ''],
    ['with a slash', 'a/b'],
    ['too long', 'x'.repeat(129)],
    ['not text', 42],
  ])('refuses a registration answer whose client id is %s', async (_name, id) => {
    const { client } = setup(() => json(200, { client_id: id }));
    expect(await client.registerWithServer()).toBeUndefined();
  });
});

describe('bounds', () => {
  it('a body held open past 8 s fails with the time-out, naming the route only', async () => {
    fakeTimeouts();
    const { client, sent } = setup(
      () =>
        new Response(
          new ReadableStream({
            start(controller) {
              controller.enqueue(new TextEncoder().encode('{"state":'));
            },
          }),
          { status: 200 },
        ),
    );
    const download = client.syncDown();
    await until(() => sent.length === 1);
    const failure = expect(download).rejects.toThrow(
      /^SYNC: fetch request aborted after timeout \(8000ms\)\. Route: \/states$/,
    );
    await vi.advanceTimersByTimeAsync(8000);
    await failure;
    expect(client.isBusy()).toBe(false);
  });

  it('a server that never answers fails after 8 s', async () => {
    fakeTimeouts();
    const { client, sent } = setup(() => new Promise<Response>(() => undefined));
    const ping = client.ping(KEY);
    await until(() => sent.length === 1);
    const failure = expect(ping).rejects.toThrow(/timeout \(8000ms\)\. Route: \/ping$/);
    await vi.advanceTimersByTimeAsync(8000);
    await failure;
  });

  it.each([
    ['declared', () => json(200, '[]', { 'content-length': String(17 * 1024 * 1024) })],
    [
      'streamed',
      () =>
        new Response(
          new ReadableStream({
            pull(controller) {
              controller.enqueue(new Uint8Array(1024 * 1024));
            },
          }),
          { status: 200 },
        ),
    ],
  ])('a %s body over 16 MiB is refused unread', async (_name, response) => {
    const { client } = setup(response);
    await expect(client.syncDown()).rejects.toThrow('SYNC: answer too large. Route: /states');
  });

  it('no failure text or console line carries the key or the ids', async () => {
    const { client } = setup(() => Promise.reject(new TypeError(`fetch failed ${BASE}${IDS}`)));
    const texts: string[] = [];
    await client
      .syncDown()
      .catch((error: Error) => texts.push(error.message, String((error.cause as Error).message)));
    await client.ping(KEY).catch((error: Error) => texts.push(error.message));
    await client.registerWithServer();
    const all = texts.join('\n') + logged();
    expect(texts[0]).toBe('SYNC: request failed (TypeError). Route: /states');
    for (const secret of ['acct42', 'user7', '0123456789abcdef', 'signa1']) {
      expect(all).not.toContain(secret);
    }
  });
});

describe('one transfer at a time', () => {
  function held() {
    let release!: (response: Response) => void;
    const pending = new Promise<Response>((resolve) => (release = resolve));
    return { pending, release };
  }

  it('refuses an upload during a download and a second download, and tells when it is idle', async () => {
    const gate = held();
    const { client, sent } = setup(() => gate.pending);
    const first = client.syncDown();
    await until(() => sent.length === 1);
    expect(await client.syncDown()).toBe(false);
    expect(await client.syncUp({})).toBe(false);
    expect(client.isBusy()).toBe(true);
    let idle = false;
    const waiting = client.whenIdle().then(() => (idle = true));
    gate.release(json(204, undefined));
    await first;
    await waiting;
    expect(idle).toBe(true);
    expect(sent).toHaveLength(1);
  });

  it.each([
    ['sync is off', { enabled: false }],
    ['there is no client id', { clientId: '' }],
    ['nothing is unsent', { isLocalStateDirty: false }],
  ])('refuses an upload when %s', async (_name, fields) => {
    const { client, sent } = setup(() => json(204, undefined), fields);
    expect(await client.syncUp({})).toBe(false);
    expect(sent).toEqual([]);
  });

  it('downloads without a client id, and refuses every transfer while locked', async () => {
    const { client, sent, isLoggedIn } = setup(() => json(204, undefined), { clientId: '' });
    await client.syncDown();
    expect(sent[0].url).toContain('&client_id=');
    isLoggedIn.set(false);
    expect(await client.syncDown()).toBe(false);
    expect(sent).toHaveLength(1);
  });
});
