// Page side of the host bridge, injected at document start into pages of the asset scheme only.
// The host writes this process's invoke key over the placeholder below before injecting.
//
// window.hostBridge (frozen, not writable):
//   invoke(command, args = {}, { headers } = {}) -> Promise: resolves with the JSON result, or an
//     ArrayBuffer for raw answers; rejects with the host's error value (a string). args that are an
//     ArrayBuffer, a typed array or a plain array travel as raw bytes; anything else as JSON (Maps become
//     objects, byte arrays lists of numbers, objects with toJSON use it).
//   transformCallback(handler, once = false) -> id; unregisterCallback(id)
//   Channel: new Channel(onmessage) -> { id, onmessage, toJSON() = "__CHANNEL__:<id>" }; messages
//     (JSON values, or ArrayBuffers for raw ones) reach onmessage in index order; the channel's callback
//     is dropped after the end marker.
//   runCallback(id, data), runCallbackWithBase64Part(id, at, size, text), fetchQueued(id, dataId, index):
//     called by the host.
(function () {
  'use strict';
  const root = typeof window !== 'undefined' ? window : globalThis;
  if (root.hostBridge) {
    return;
  }
  const invokeKey = '__ZEMO_INVOKE_KEY__';
  const commandRoot = 'zemo-ipc://localhost/';
  const fetchChannelDataCommand = '__zemo_fetch_channel_data__';
  const retryMs = 50;
  const callbacks = new Map();
  let useFallback = false;

  function randomId() {
    const value = new Uint32Array(1);
    root.crypto.getRandomValues(value);
    return value[0];
  }

  function transformCallback(handler, once = false) {
    let id = randomId();
    while (callbacks.has(id)) {
      id = randomId();
    }
    callbacks.set(id, (data) => {
      if (once) {
        callbacks.delete(id);
      }
      return handler ? handler(data) : undefined;
    });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  // A large raw answer comes as calls with base64 text instead of the response stream, which WebKit hands
  // over 8 KiB at a time: each call writes its part at its offset, and the last one runs the callback with the
  // whole ArrayBuffer. Answers still arriving, by callback identifier: {bytes, filled}.
  const decodesBase64 = typeof Uint8Array.prototype.setFromBase64 === 'function';
  const partialAnswers = new Map();

  function runCallbackWithBase64Part(id, at, size, text) {
    let answer = partialAnswers.get(id);
    if (!answer) {
      answer = { bytes: new Uint8Array(size), filled: 0 };
      partialAnswers.set(id, answer);
    }
    const { written } = answer.bytes.subarray(at).setFromBase64(text);
    answer.filled += written;
    if (at + written < size) {
      return;
    }
    partialAnswers.delete(id);
    if (answer.filled !== size) {
      // A part went missing: the failed call makes the host answer in the body instead.
      throw new Error(`the answer for callback ${id} arrived incomplete`);
    }
    runCallback(id, answer.bytes.buffer);
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id);
    if (!callback) {
      console.warn(`[ZEMO] callback ${id} not found; the page may have been reloaded while a host command ran`);
      return;
    }
    callback(data);
  }

  function isRaw(payload) {
    return payload instanceof ArrayBuffer || ArrayBuffer.isView(payload) || Array.isArray(payload);
  }

  function toBytes(payload) {
    if (payload instanceof ArrayBuffer) {
      return new Uint8Array(payload);
    }
    if (ArrayBuffer.isView(payload)) {
      return new Uint8Array(payload.buffer, payload.byteOffset, payload.byteLength);
    }
    return Uint8Array.from(payload);
  }

  // Maps become objects and byte arrays lists of numbers; a channel turns itself into its
  // "__CHANNEL__:<id>" text through toJSON before this runs.
  function replacer(_key, value) {
    if (value instanceof Map) {
      return Object.fromEntries(value);
    }
    if (value instanceof ArrayBuffer || ArrayBuffer.isView(value)) {
      return Array.from(toBytes(value));
    }
    return value;
  }

  function transportReady() {
    if (useFallback) {
      return Boolean(root.webkit && root.webkit.messageHandlers && root.webkit.messageHandlers.zemoIpc);
    }
    return typeof root.fetch === 'function';
  }

  function readAnswer(response) {
    const type = (response.headers.get('Content-Type') || '').split(';')[0].trim();
    if (type === 'application/json') {
      return response.json();
    }
    if (type === 'text/plain') {
      return response.text();
    }
    return response.arrayBuffer();
  }

  function postPrimary(message) {
    const raw = isRaw(message.payload);
    // The body goes as bytes with their count, so the host can tell a cut body from a whole one.
    const body = raw ? toBytes(message.payload) : new TextEncoder().encode(JSON.stringify(message.payload, replacer));
    const headers = Object.assign({}, message.options && message.options.headers, {
      'Content-Type': raw ? 'application/octet-stream' : 'application/json',
      'Zemo-Callback': String(message.callback),
      'Zemo-Error': String(message.error),
      'Zemo-Invoke-Key': invokeKey,
      'Zemo-Body-Length': String(body.byteLength),
    });
    if (decodesBase64) {
      headers['Zemo-Answer-By-Call'] = '1';
    }
    root.fetch(commandRoot + encodeURIComponent(message.cmd), { method: 'POST', body, headers }).then(
      (response) => {
        const marker = response.headers.get('Zemo-Response');
        if (marker === 'called') {
          return undefined; // the host already ran the callback with the answer
        }
        const ok = marker === 'ok';
        partialAnswers.delete(message.callback); // parts of a call that failed
        return readAnswer(response).then((data) => runCallback(ok ? message.callback : message.error, data));
      },
      (failure) => {
        console.warn('[ZEMO] the command scheme failed; using the message handler from now on', failure);
        useFallback = true;
        send(Object.assign({}, message, { options: Object.assign({}, message.options, { primaryFailed: true }) }));
      },
    );
  }

  function postFallback(message) {
    const raw = isRaw(message.payload);
    const text = JSON.stringify(
      {
        cmd: message.cmd,
        callback: message.callback,
        error: message.error,
        options: message.options,
        headers: message.options && message.options.headers,
        payload: raw ? Array.from(toBytes(message.payload)) : message.payload,
        rawPayload: raw,
        invokeKey,
      },
      replacer,
    );
    root.webkit.messageHandlers.zemoIpc.postMessage(text);
  }

  function send(message) {
    if (!transportReady()) {
      setTimeout(() => send(message), retryMs);
      return;
    }
    if (useFallback) {
      postFallback(message);
      return;
    }
    postPrimary(message);
  }

  function invoke(cmd, args = {}, options = {}) {
    return new Promise((resolve, reject) => {
      const callback = transformCallback((result) => {
        unregisterCallback(error);
        resolve(result);
      }, true);
      const error = transformCallback((failure) => {
        unregisterCallback(callback);
        reject(failure);
      }, true);
      send({ cmd, callback, error, payload: args, options });
    });
  }

  // The host queued a large channel message: fetch it, then hand it on under its index.
  function fetchQueued(id, dataId, index) {
    invoke(fetchChannelDataCommand, {}, { headers: { 'Zemo-Channel-Data-Id': String(dataId) } }).then(
      (message) => runCallback(id, { message, index }),
      (failure) => console.warn('[ZEMO] a queued channel message could not be fetched', failure),
    );
  }

  // Ordered host-to-page messages: handed on by index, then closed by one end marker.
  class Channel {
    #next = 0;
    #early = new Map();
    #end = null;

    constructor(onmessage) {
      this.onmessage = onmessage || (() => {});
      this.id = transformCallback((data) => this.#receive(data));
    }

    toJSON() {
      return `__CHANNEL__:${this.id}`;
    }

    #receive(data) {
      if (!data || typeof data.index !== 'number') {
        return;
      }
      if (data.end) {
        this.#end = data.index;
      } else if (data.index === this.#next) {
        this.#deliver(data.message);
        while (this.#early.has(this.#next)) {
          const message = this.#early.get(this.#next);
          this.#early.delete(this.#next);
          this.#deliver(message);
        }
      } else {
        this.#early.set(data.index, data.message);
      }
      if (this.#end !== null && this.#next >= this.#end) {
        unregisterCallback(this.id);
      }
    }

    #deliver(message) {
      this.#next += 1;
      this.onmessage(message);
    }
  }

  Object.defineProperty(root, 'hostBridge', {
    value: Object.freeze({
      invoke,
      transformCallback,
      unregisterCallback,
      runCallback,
      runCallbackWithBase64Part,
      fetchQueued,
      Channel,
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
