// The page side of the host bridge, injected by the program at document start in the top frame.
// Commands go up as script messages; answers, channel messages and events come back in batches
// through deliver(), always as JSON data, never as script source.
(function () {
  'use strict';
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, '__LUMAVELL_IPC__')) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const transport = handlers && handlers.lumavell;
  if (!transport) return;
  const postMessage = transport.postMessage.bind(transport);
  const stringify = JSON.stringify;
  const parse = JSON.parse;

  // Known only to this document: the host ignores messages that carry another page's id.
  const page = crypto.randomUUID();
  let counter = 0;
  const nextId = () => ++counter;

  const calls = new Map(); // call id -> { resolve, reject }
  const channels = new Map(); // channel id -> { channel, next, held, last }
  const listeners = new Map(); // handler id -> function

  function report(error) {
    if (typeof reportError === 'function') reportError(error);
    else
      setTimeout(() => {
        throw error;
      });
  }

  function run(handler, value) {
    if (typeof handler !== 'function') return;
    try {
      handler(value);
    } catch (error) {
      report(error);
    }
  }

  class Channel {
    #id = nextId();
    onmessage = null;
    constructor(onmessage) {
      if (typeof onmessage === 'function') this.onmessage = onmessage;
      channels.set(this.#id, { channel: this, next: 0, held: new Map(), last: null });
    }
    get id() {
      return this.#id;
    }
    toJSON() {
      return { $channel: this.#id };
    }
  }

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      const id = nextId();
      let text;
      try {
        text = stringify({ t: 'invoke', page, id, cmd: String(cmd), args: args === undefined ? {} : args });
      } catch (error) {
        reject(error);
        return;
      }
      calls.set(id, { resolve, reject });
      try {
        postMessage(text);
      } catch (error) {
        calls.delete(id);
        reject(error);
      }
    });
  }

  async function listen(event, handler) {
    const id = nextId();
    listeners.set(id, handler);
    let eventId;
    try {
      eventId = await invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: id });
    } catch (error) {
      listeners.delete(id);
      throw error;
    }
    return () => {
      if (!listeners.delete(id)) return Promise.resolve();
      return invoke('plugin:event|unlisten', { event, eventId });
    };
  }

  function freeIfDone(id, state) {
    if (state.last !== null && state.next > state.last) channels.delete(id);
  }

  // Channel messages are handed over in the order the backend sent them; a gap is held back.
  function channelMessage(id, seq, message) {
    const state = channels.get(id);
    if (!state || !Number.isInteger(seq) || seq < state.next) return;
    state.held.set(seq, message);
    while (state.held.has(state.next)) {
      const next = state.held.get(state.next);
      state.held.delete(state.next);
      state.next += 1;
      run(state.channel.onmessage, next);
    }
    freeIfDone(id, state);
  }

  function channelEnd(id, last) {
    const state = channels.get(id);
    if (!state || !Number.isInteger(last)) return;
    state.last = last;
    freeIfDone(id, state);
  }

  function result(id, ok, value) {
    const call = calls.get(id);
    if (!call) return;
    calls.delete(id);
    if (ok) call.resolve(value);
    else call.reject(value);
  }

  function deliver(batch) {
    const items = parse(batch);
    if (!Array.isArray(items)) return 0;
    for (const item of items) {
      if (!item || typeof item !== 'object') continue;
      switch (item.t) {
        case 'r':
          result(item.id, item.ok === true, item.ok === true ? item.v : item.e);
          break;
        case 'c':
          channelMessage(item.ch, item.seq, item.m);
          break;
        case 'ce':
          channelEnd(item.ch, item.last);
          break;
        case 'e':
          run(listeners.get(item.h), { event: item.ev, id: item.eid, payload: item.p });
          break;
      }
    }
    return items.length;
  }

  const fixed = { writable: false, configurable: false, enumerable: false };
  Object.defineProperty(window, '__LUMAVELL_IPC__', {
    ...fixed,
    value: Object.freeze({ invoke, Channel, listen, deliver }),
  });
  Object.defineProperty(window, '__LUMAVELL_DESKTOP__', { ...fixed, value: true });

  postMessage(stringify({ t: 'hello', page }));
})();
