// A synchronisation server for the tests, on 127.0.0.1 and a random port: signed requests, the newest state per
// account/user/group, hub tokens and newState events over server-sent events, and fault modes for hostile-server
// tests. Not part of the product.
import { createHash, createHmac, randomBytes, timingSafeEqual } from 'node:crypto';
import { createServer as createHttpServer } from 'node:http';
import { createServer as createHttpsServer } from 'node:https';

const CORS = {
  'access-control-allow-origin': '*',
  'access-control-expose-headers': 'x-qvl-states-auth, x-qvl-t0, x-qvl-t1, x-qvl-t2',
};
const PREFLIGHT = {
  ...CORS,
  'access-control-allow-methods': 'GET, POST',
  'access-control-allow-headers':
    'x-qvl-auth-stk, x-qvl-auth-sts, x-qvl-auth-sid, x-qvl-auth-sig, x-qvl-t0, authorization, last-event-id',
  'access-control-max-age': '600',
};

/** Fault modes the tests switch on; `normal` answers as a good server does. */
export const MODES = ['normal', 'garbage', 'error500', 'slow', 'huge', 'refuseKey', 'down'];

const TEN_YEARS_MS = 10 * 365 * 24 * 3600 * 1000;

/** Replaces one envelope's wrapped data key, so that no password unwraps it. */
function foreignEnvelope(text) {
  try {
    const envelope = JSON.parse(text);
    envelope.encryptionConfig.encryptedEncryptionKey = Buffer.alloc(97, 7).toString('base64');
    return JSON.stringify(envelope);
  } catch {
    return text;
  }
}

/**
 * Hostile answers: the newest stored state as an attacker without the password serves it, within the stored
 * format. Each takes the stored state (a copy) and gives what is served instead.
 */
export const HOSTILE_STATES = {
  // Every record a deletion ten years ahead, all else as stored.
  futureDeletions: (state) => ({
    ...state,
    config: state.config.map((record) => ({ ...record, lastOp: 3, mts: Date.now() + TEN_YEARS_MS })),
  }),
  // Every record carries record 0's envelope and a newer time.
  oneEnvelope: (state) => ({
    ...state,
    config: state.config.map((record) => ({
      ...record,
      mts: Date.now(),
      __encrypted: state.config[0].__encrypted,
    })),
  }),
  // A record in clear, without an envelope of its own.
  plaintextRecord: (state) => ({
    ...state,
    config: [
      ...state.config,
      {
        id: '00000000-0000-4000-8000-0000000bad01',
        lastOp: 1,
        cts: Date.now(),
        mts: Date.now(),
        __decrypted: { name: 'Injected', key: 'AAAAAAAAAAAAAAAA', group: 'default', icon: '', iconName: '' },
      },
    ],
  }),
  // Another account's state: its data key is wrapped under a password this vault does not know.
  otherAccount: (state) => ({
    ...state,
    __encryptionConfig: {
      ...state.__encryptionConfig,
      encryptedEncryptionKey: Buffer.alloc(97, 7).toString('base64'),
    },
    __encrypted: foreignEnvelope(state.__encrypted),
    config: state.config.map((record) => ({ ...record, __encrypted: foreignEnvelope(record.__encrypted) })),
  }),
  notObject: () => 42,
  configNotList: (state) => ({ ...state, config: { 0: state.config[0] } }),
};

/** `jyx_<account>_<user>_<signId>_<secret>` for a new test account; the server accepts it once told to. */
export function makeAccessKey(account = 'acct' + randomBytes(3).toString('hex'), user = 'user1') {
  const signId = 'S' + randomBytes(4).toString('hex');
  const secret = randomBytes(16).toString('hex');
  return `jyx_${account}_${user}_${signId}_${secret}`;
}

function parseKey(apiKey) {
  const [, accountId, userId, signId, secret] = apiKey.split('_');
  return { accountId, userId, sid: signId.toLowerCase(), secret: secret.toLowerCase() };
}

function readBody(request, limit = 64 * 1024 * 1024) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    request.on('data', (chunk) => {
      size += chunk.length;
      if (size > limit) {
        reject(new Error('body too large'));
        request.destroy();
        return;
      }
      chunks.push(chunk);
    });
    request.on('end', () => resolve(Buffer.concat(chunks)));
    request.on('error', reject);
  });
}

/** The multipart form fields in the order they arrived, parsed by the platform's own form reader. */
async function formFields(request, body) {
  const parsed = await new Request('http://form.invalid/', {
    method: 'POST',
    headers: { 'content-type': request.headers['content-type'] ?? '' },
    body,
  }).formData();
  return [...parsed.entries()].map(([name, value]) => [name, String(value)]);
}

const sameText = (a, b) => {
  const left = createHash('sha256').update(a).digest();
  const right = createHash('sha256').update(b).digest();
  return timingSafeEqual(left, right) && a.length === b.length;
};

/**
 * Starts the server. Options: `keys` (access keys it accepts), `https` ({key, cert}), `topicSite` (the origin
 * heading every topic), `clockOffsetMs` (added to the times it reports). Returns its root address, controls and
 * what it saw.
 */
export async function startSyncServer({
  keys = [],
  https,
  topicSite = 'https://zemo.example',
  clockOffsetMs = 0,
} = {}) {
  const secrets = new Map();
  const usedNonces = new Set();
  const states = new Map(); // "account/user/group" -> { sid, state, received_at_ts, clientId }
  const hubTokens = new Map(); // token -> topic
  const streams = new Set(); // { topic, response }
  const log = []; // { method, route, status }
  let counter = 0;
  let clientCounter = 0;
  let mode = 'normal';
  let hubMode = 'normal';
  let uploadDelayMs = 0;
  // While set: the name of the hostile state every download is served (HOSTILE_STATES).
  let hostile = '';
  let hostileCounter = 0;
  // While held: the announcements not yet delivered, in order.
  let heldEvents = null;
  const openSockets = new Set();

  const addKey = (apiKey) => secrets.set(parseKey(apiKey).sid, parseKey(apiKey));
  keys.forEach(addKey);
  const serverNow = () => Date.now() + clockOffsetMs;

  function answer(response, status, body = '', headers = {}) {
    response.writeHead(status, { ...CORS, ...headers });
    response.end(body);
  }

  function publish(topic, event, data) {
    if (heldEvents) {
      heldEvents.push([topic, event, data]);
      return;
    }
    for (const stream of streams) {
      if (stream.topic === topic) {
        stream.response.write(
          `event: ${event}\nid: ${Date.now()}-${Math.random()}\ndata: ${JSON.stringify(data)}\n\n`,
        );
      }
    }
  }

  /** The checked identity of a signed request, or the status to refuse it with. */
  function authenticate(request, payload) {
    const header = (name) => String(request.headers[name] ?? '');
    const stk = header('x-qvl-auth-stk');
    const sts = header('x-qvl-auth-sts');
    const sid = header('x-qvl-auth-sid');
    const signature = header('x-qvl-auth-sig');
    const key = secrets.get(sid);
    if (!key || !/^[0-9a-f]{32}$/.test(stk) || !/^\d+$/.test(sts)) {
      return { refused: 401 };
    }
    const expected = createHmac('sha256', Buffer.from(key.secret, 'utf8'))
      .update(Buffer.from(`${stk}/${sts}/${sid}/${payload}`, 'utf8'))
      .digest('hex');
    if (!sameText(signature, expected)) {
      return { refused: 401 };
    }
    if (usedNonces.has(stk)) {
      return { refused: 409 };
    }
    usedNonces.add(stk);
    return { key };
  }

  function timeHeaders(request, t1) {
    return {
      'x-qvl-t0': String(request.headers['x-qvl-t0'] ?? ''),
      'x-qvl-t1': String(t1),
      'x-qvl-t2': String(serverNow()),
    };
  }

  function issueHubToken(topic) {
    const token = randomBytes(18).toString('base64url');
    hubTokens.set(token, topic);
    return token;
  }

  async function faultAnswer(response) {
    switch (mode) {
      case 'garbage':
        answer(response, 200, '<html>not json {', { 'content-type': 'text/html' });
        return true;
      case 'error500':
        answer(response, 500, 'internal error');
        return true;
      case 'refuseKey':
        answer(response, 403, 'refused');
        return true;
      case 'slow': {
        // The status line in time, the body held open well past the client's time-out.
        response.writeHead(200, { ...CORS, 'content-type': 'application/json', 'x-qvl-states-auth': 'slow' });
        response.write('{"state":');
        const timer = setTimeout(() => response.end('null}'), 12000);
        response.on('close', () => clearTimeout(timer));
        return true;
      }
      case 'huge': {
        response.writeHead(200, { ...CORS, 'content-type': 'application/json', 'x-qvl-states-auth': 'huge' });
        const chunk = Buffer.alloc(1024 * 1024, 0x20);
        let sent = 0;
        const pump = () => {
          while (sent < 50) {
            sent += 1;
            if (!response.write(chunk)) {
              response.once('drain', pump);
              return;
            }
          }
          response.end();
        };
        response.on('error', () => undefined);
        pump();
        return true;
      }
      case 'down':
        response.socket?.destroy();
        return true;
      default:
        return false;
    }
  }

  async function handleApi(request, response, url) {
    const t1 = serverNow();
    const route = url.searchParams.get('route') ?? '';
    const entry = { method: request.method, route, status: 0, clientId: '', at: Date.now() };
    log.push(entry);
    const finish = (status, body = '', headers = {}) => {
      entry.status = status;
      answer(response, status, body, headers);
    };
    const body = request.method === 'POST' ? await readBody(request) : Buffer.alloc(0);
    if (mode !== 'normal' && (await faultAnswer(response))) {
      entry.status = mode;
      return;
    }
    let fields;
    let payload;
    if (request.method === 'POST') {
      fields = await formFields(request, body);
      payload = JSON.stringify(Object.fromEntries(fields));
    } else {
      // The signed text is the URL exactly as the client built it.
      payload = `${https ? 'https' : 'http'}://${request.headers.host}${request.url}`;
      fields = [...url.searchParams.entries()].filter(([name]) => name !== 'route');
    }
    const { key, refused } = authenticate(request, payload);
    if (refused) {
      finish(refused, 'refused');
      return;
    }
    const value = (name) => fields.find(([field]) => field === name)?.[1] ?? '';
    entry.clientId = value('client_id');
    const accountId = value('account_id');
    const userId = value('user_id');
    if (accountId !== key.accountId || userId !== key.userId) {
      finish(403, 'not your account');
      return;
    }
    const topicKey = `${accountId}/${userId}/${value('group_id')}`;
    const topic = `${topicSite}/${topicKey}`;
    if (route === '/ping' && request.method === 'GET') {
      finish(200, 'pong');
    } else if (route === '/clients' && request.method === 'POST') {
      const given = value('client_id');
      const clientId = /^c\d{6}$/.test(given) ? given : `c${String((clientCounter += 1)).padStart(6, '0')}`;
      finish(200, JSON.stringify({ client_id: clientId }), { 'content-type': 'application/json' });
    } else if (route === '/states' && request.method === 'POST') {
      let state;
      try {
        state = JSON.parse(value('state'));
      } catch {
        finish(400, 'state is not JSON');
        return;
      }
      if (uploadDelayMs > 0) {
        await new Promise((resolve) => setTimeout(resolve, uploadDelayMs));
      }
      counter += 1;
      const sid = String(counter).padStart(12, '0');
      states.set(topicKey, {
        sid,
        state,
        received_at_ts: t1,
        clientId: value('client_id'),
        hasPwdChange: value('has_pwd_change'),
      });
      finish(204);
      publish(topic, 'newState', { clientId: value('client_id'), sid });
    } else if (route === '/states' && request.method === 'GET') {
      const headers = { ...timeHeaders(request, t1), 'x-qvl-states-auth': issueHubToken(topic) };
      const stored = states.get(topicKey);
      if (stored && hostile) {
        // A new sid each time, so that a device asking again is served again.
        hostileCounter += 1;
        const text = JSON.stringify({
          state: HOSTILE_STATES[hostile](structuredClone(stored.state)),
          sid: `${stored.sid}h${String(hostileCounter).padStart(6, '0')}`,
          received_at_ts: stored.received_at_ts,
        });
        finish(200, text, { ...headers, 'content-type': 'application/json' });
      } else if (!stored) {
        finish(202, '', headers);
      } else if (value('sid') === stored.sid && value('force') !== '1') {
        finish(204, '', headers);
      } else {
        const text = JSON.stringify({
          state: stored.state,
          sid: stored.sid,
          received_at_ts: stored.received_at_ts,
        });
        finish(200, text, { ...headers, 'content-type': 'application/json' });
      }
    } else {
      finish(404, 'no such route');
    }
  }

  function handleHub(request, response, url) {
    const entry = { method: 'GET', route: 'hub', status: 0 };
    log.push(entry);
    const token = String(request.headers.authorization ?? '').replace(/^Bearer /, '');
    const topic = url.searchParams.get('topic');
    if (hubMode === 'error500') {
      entry.status = 500;
      answer(response, 500, 'hub down');
      return;
    }
    if (mode === 'down') {
      response.socket?.destroy();
      return;
    }
    if (!hubTokens.has(token) || hubTokens.get(token) !== topic) {
      entry.status = 401;
      answer(response, 401, 'bad token');
      return;
    }
    entry.status = 200;
    response.writeHead(200, { ...CORS, 'content-type': 'text/event-stream', 'cache-control': 'no-cache' });
    response.write(': open\n\n');
    const stream = { topic, response, lastEventId: request.headers['last-event-id'] };
    streams.add(stream);
    response.on('close', () => streams.delete(stream));
  }

  const handler = (request, response) => {
    const url = new URL(request.url ?? '/', 'http://127.0.0.1');
    if (request.method === 'OPTIONS') {
      response.writeHead(204, PREFLIGHT).end();
      return;
    }
    // For drivers inside a page that cannot ask the test directly: how many devices listen.
    if (url.pathname === '/.test/streams') {
      answer(response, 200, JSON.stringify({ streams: streams.size }), {
        'content-type': 'application/json',
      });
      return;
    }
    const work =
      url.pathname === '/.well-known/mercure'
        ? Promise.resolve(handleHub(request, response, url))
        : handleApi(request, response, url);
    work.catch((error) => {
      if (!response.headersSent) {
        answer(response, 500, String(error?.message ?? error));
      }
    });
  };

  const server = https ? createHttpsServer(https, handler) : createHttpServer(handler);
  server.on('connection', (socket) => {
    openSockets.add(socket);
    socket.on('close', () => openSockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  const root = `${https ? 'https' : 'http'}://127.0.0.1:${port}`;

  return {
    root,
    port,
    topicSite,
    addKey,
    /** Switches every new API answer to a fault mode (see MODES); open live streams stay open. */
    setMode(next) {
      if (!MODES.includes(next)) {
        throw new Error(`unknown mode ${next}`);
      }
      mode = next;
    },
    setHubMode(next) {
      hubMode = next;
    },
    /** Serves every download as the named hostile state (HOSTILE_STATES), or as stored again with ''. */
    setHostile(name) {
      if (name && !(name in HOSTILE_STATES)) {
        throw new Error(`unknown hostile state ${name}`);
      }
      hostile = name;
    },
    /** Holds every stored upload this long before answering, so that tests can act while one is in flight. */
    setUploadDelay(ms) {
      uploadDelayMs = ms;
    },
    /**
     * Holds back every announcement (states are still stored) until `releaseEvents`, as a slow delivery or a
     * dropped stream would: the devices do not hear of each other's uploads meanwhile.
     */
    holdEvents() {
      heldEvents ??= [];
    },
    /** Delivers the held announcements in their order, and every later one at once. */
    releaseEvents() {
      const held = heldEvents ?? [];
      heldEvents = null;
      for (const [topic, event, data] of held) {
        publish(topic, event, data);
      }
    },
    /** The sid of the newest state stored for "account/user/group", or '' when there is none. */
    newestSid(topicKey) {
      return states.get(topicKey)?.sid ?? '';
    },
    /** Ends every open live stream as a server restart would. */
    dropStreams() {
      for (const stream of streams) {
        stream.response.end();
      }
    },
    /** Publishes an event to a topic's streams, for tests of the client's filter. */
    publish,
    /** Stores a state for "account/user/group" as an upload of another device would, and announces it. */
    storeState(topicKey, state, clientId) {
      counter += 1;
      const sid = String(counter).padStart(12, '0');
      states.set(topicKey, { sid, state, received_at_ts: Date.now(), clientId, hasPwdChange: '0' });
      publish(`${topicSite}/${topicKey}`, 'newState', { clientId, sid });
      return sid;
    },
    stateOf(accountId, userId, groupId = 'default') {
      return states.get(`${accountId}/${userId}/${groupId}`);
    },
    openStreams: () => streams.size,
    requests: log,
    close: () =>
      new Promise((resolve) => {
        for (const stream of streams) {
          stream.response.destroy();
        }
        for (const socket of openSockets) {
          socket.destroy();
        }
        server.close(() => resolve());
      }),
  };
}

// `node server.mjs <access key>…` runs it by hand for trying the page against it.
if (import.meta.url === `file://${process.argv[1]}`) {
  const keys = process.argv.slice(2);
  const server = await startSyncServer({ keys });
  console.log(`sync test server on ${server.root}`);
}
