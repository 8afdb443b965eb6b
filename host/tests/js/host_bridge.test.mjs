// Page-side bridge in a bare script context: ordering of channel messages and callback bookkeeping.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const source = readFileSync(new URL('../../src/bridge/host_bridge.js', import.meta.url), 'utf8');

// The web view decodes base64 natively (Uint8Array.prototype.setFromBase64); Node may not, so the sandbox brings
// its own.
class PageUint8Array extends Uint8Array {
  setFromBase64(text) {
    const bytes = Buffer.from(text, 'base64');
    const written = Math.min(bytes.length, this.length);
    this.set(bytes.subarray(0, written));
    return { read: text.length, written };
  }
}

function loadBridge({ decodesBase64 = true } = {}) {
  const warnings = [];
  const sandbox = {
    console: { warn: (...args) => warnings.push(args.join(' ')) },
    crypto: globalThis.crypto,
    setTimeout,
    TextEncoder,
    Uint8Array: decodesBase64 ? PageUint8Array : class extends Uint8Array {},
    Uint32Array,
    ArrayBuffer,
    Map,
    Promise,
  };
  sandbox.window = sandbox;
  vm.createContext(sandbox);
  vm.runInContext(source.replace('__ZEMO_INVOKE_KEY__', 'k'), sandbox);
  return { bridge: sandbox.hostBridge, warnings, sandbox };
}

test('channel messages 1, 0, 2 reach the handler as 0, 1, 2', () => {
  const { bridge } = loadBridge();
  const seen = [];
  const channel = new bridge.Channel((message) => seen.push(message));
  bridge.runCallback(channel.id, { message: 'one', index: 1 });
  bridge.runCallback(channel.id, { message: 'zero', index: 0 });
  bridge.runCallback(channel.id, { message: 'two', index: 2 });
  assert.deepEqual(seen, ['zero', 'one', 'two']);
});

test('an end marker before the last message closes the channel right after that message', () => {
  const { bridge, warnings } = loadBridge();
  const seen = [];
  const channel = new bridge.Channel((message) => seen.push(message));
  bridge.runCallback(channel.id, { message: 'a', index: 0 });
  bridge.runCallback(channel.id, { message: 'b', index: 1 });
  bridge.runCallback(channel.id, { end: true, index: 3 });
  assert.equal(warnings.length, 0);
  bridge.runCallback(channel.id, { message: 'c', index: 2 });
  assert.deepEqual(seen, ['a', 'b', 'c']);
  bridge.runCallback(channel.id, { message: 'late', index: 3 });
  assert.deepEqual(seen, ['a', 'b', 'c']);
  assert.equal(warnings.length, 1, 'the channel callback is gone once the end was reached');
});

test('an end marker at the next index closes at once', () => {
  const { bridge, warnings } = loadBridge();
  const channel = new bridge.Channel(() => {});
  bridge.runCallback(channel.id, { end: true, index: 0 });
  bridge.runCallback(channel.id, { message: 'x', index: 0 });
  assert.equal(warnings.length, 1);
});

test('a channel travels as its __CHANNEL__ text, maps and bytes as JSON', async () => {
  const { bridge, sandbox } = loadBridge();
  const sent = [];
  sandbox.fetch = (url, init) => {
    sent.push({ url, init });
    return new Promise(() => {});
  };
  const channel = new bridge.Channel();
  bridge.invoke('updater.downloadAndInstall', {
    onEvent: channel,
    map: new Map([['a', 1]]),
    bytes: new Uint8Array([1, 2]),
    name: 'é',
  });
  bridge.invoke('files.writeTextFile', new Uint8Array([104, 105]), { headers: { path: '%2Ftmp%2Fx' } });
  await new Promise((resolve) => setTimeout(resolve, 0));
  assert.equal(sent[0].url, 'zemo-ipc://localhost/updater.downloadAndInstall');
  const text = new TextDecoder().decode(sent[0].init.body);
  assert.deepEqual(JSON.parse(text), { onEvent: `__CHANNEL__:${channel.id}`, map: { a: 1 }, bytes: [1, 2], name: 'é' });
  // The stated length counts bytes (é is two), so the host can tell a cut body from a whole one.
  assert.equal(sent[0].init.headers['Zemo-Body-Length'], String(sent[0].init.body.byteLength));
  assert.equal(sent[0].init.body.byteLength, text.length + 1);
  assert.equal(sent[1].init.headers['Zemo-Body-Length'], '2');
  assert.equal(sent[0].init.headers['Content-Type'], 'application/json');
  assert.equal(sent[0].init.headers['Zemo-Invoke-Key'], 'k');
  assert.equal(sent[1].init.headers['Content-Type'], 'application/octet-stream');
  assert.equal(sent[1].init.headers.path, '%2Ftmp%2Fx');
  assert.deepEqual(Array.from(sent[1].init.body), [104, 105]);
});

test('answers settle by marker and type; the other callback is dropped', async () => {
  const { bridge, sandbox, warnings } = loadBridge();
  const answers = [
    { marker: 'ok', type: 'application/json', body: '"ZEMO"' },
    { marker: 'error', type: 'application/json', body: '"Command x not found"' },
  ];
  let ids = [];
  sandbox.fetch = (url, init) => {
    const answer = answers.shift();
    ids.push([Number(init.headers['Zemo-Callback']), Number(init.headers['Zemo-Error'])]);
    return Promise.resolve(
      new Response(answer.body, { headers: { 'Content-Type': answer.type, 'Zemo-Response': answer.marker } }),
    );
  };
  assert.equal(await bridge.invoke('application.getName'), 'ZEMO');
  await assert.rejects(bridge.invoke('x'), (reason) => reason === 'Command x not found');
  bridge.runCallback(ids[0][1], 'late error');
  bridge.runCallback(ids[1][0], 'late success');
  assert.equal(warnings.length, 2, 'both one-shot pairs are unregistered');
});

test('a large raw answer by call settles once its last part is in, as one ArrayBuffer; the called marker adds nothing', async () => {
  const { bridge, sandbox, warnings } = loadBridge();
  let sent;
  let settledEarly = false;
  sandbox.fetch = (url, init) => {
    sent = init.headers;
    const id = Number(init.headers['Zemo-Callback']);
    // The host runs the callback through its calls, one part each, before it finishes the request with the marker.
    bridge.runCallbackWithBase64Part(id, 0, 5, '/wBh');
    bridge.runCallback(Number(init.headers['Zemo-Error']), 'probe');
    settledEarly = warnings.length > 0;
    bridge.runCallbackWithBase64Part(id, 3, 5, 'YmM=');
    return Promise.resolve(new Response('', { headers: { 'Content-Type': 'text/plain', 'Zemo-Response': 'called' } }));
  };
  await assert.rejects(bridge.invoke('files.readTextFile', { path: '/x' }), (reason) => reason === 'probe');
  assert.equal(settledEarly, false, 'the first part alone runs no callback');
  sandbox.fetch = (url, init) => {
    sent = init.headers;
    const id = Number(init.headers['Zemo-Callback']);
    bridge.runCallbackWithBase64Part(id, 0, 5, '/wBh');
    bridge.runCallbackWithBase64Part(id, 3, 5, 'YmM=');
    return Promise.resolve(new Response('', { headers: { 'Content-Type': 'text/plain', 'Zemo-Response': 'called' } }));
  };
  warnings.length = 0;
  const answer = await bridge.invoke('files.readTextFile', { path: '/x' });
  assert.equal(sent['Zemo-Answer-By-Call'], '1');
  assert.ok(answer instanceof ArrayBuffer);
  assert.deepEqual(Array.from(new Uint8Array(answer)), [0xff, 0, 0x61, 0x62, 0x63]);
  await new Promise((resolve) => setTimeout(resolve, 0));
  bridge.runCallback(Number(sent['Zemo-Error']), 'late');
  assert.equal(warnings.length, 1, 'the error callback went with the answer');
});

test('an answer whose part went missing runs no callback; the answer in the body then settles it', async () => {
  const { bridge, sandbox } = loadBridge();
  let lastPartFailed = false;
  sandbox.fetch = (url, init) => {
    try {
      bridge.runCallbackWithBase64Part(Number(init.headers['Zemo-Callback']), 3, 5, 'YmM=');
    } catch {
      lastPartFailed = true; // the host sees its call fail and answers in the body
    }
    return Promise.resolve(
      new Response(new Uint8Array([1, 2, 3, 4, 5]), {
        headers: { 'Content-Type': 'application/octet-stream', 'Zemo-Response': 'ok' },
      }),
    );
  };
  const answer = await bridge.invoke('files.readTextFile', { path: '/x' });
  assert.equal(lastPartFailed, true);
  assert.deepEqual(Array.from(new Uint8Array(answer)), [1, 2, 3, 4, 5]);
});

test('a page without base64 decoding never asks for answers by call', async () => {
  const { bridge, sandbox } = loadBridge({ decodesBase64: false });
  let sent;
  sandbox.fetch = (url, init) => {
    sent = init.headers;
    return Promise.resolve(new Response('"ZEMO"', { headers: { 'Content-Type': 'application/json', 'Zemo-Response': 'ok' } }));
  };
  assert.equal(await bridge.invoke('application.getName'), 'ZEMO');
  assert.equal(sent['Zemo-Answer-By-Call'], undefined);
});

test('a refused command scheme switches to the message handler for good', async () => {
  const { bridge, sandbox, warnings } = loadBridge();
  const posted = [];
  sandbox.fetch = () => Promise.reject(new TypeError('Load failed'));
  sandbox.webkit = { messageHandlers: { zemoIpc: { postMessage: (text) => posted.push(JSON.parse(text)) } } };
  const result = bridge.invoke('application.getName', {});
  await new Promise((resolve) => setTimeout(resolve, 10));
  assert.equal(posted.length, 1);
  assert.equal(posted[0].cmd, 'application.getName');
  assert.equal(posted[0].invokeKey, 'k');
  assert.equal(posted[0].options.primaryFailed, true);
  bridge.runCallback(posted[0].callback, 'ZEMO');
  assert.equal(await result, 'ZEMO');
  sandbox.fetch = () => assert.fail('the primary transport stays off');
  bridge.invoke('application.getVersion');
  await new Promise((resolve) => setTimeout(resolve, 0));
  assert.equal(posted.length, 2);
  assert.equal(warnings.length, 1);
});
