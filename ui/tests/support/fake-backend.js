// A fake backend for page tests. Installed before the page loads (before the real bridge script),
// it stands in for the host's message handler: it records every command with its exact arguments
// and answers through the bridge's deliver(), as the host does. Tests steer it through
// window.__fake: answers per command (a value, a rejection, a function, a delay, or held for the
// test to settle), channel messages and events.
(function () {
  'use strict';
  const fake = {
    calls: [], // { id, cmd, args, at } in the order sent
    handlers: new Map(), // cmd -> (args, call) => value (may return a promise; throw to reject)
    delays: new Map(), // cmd -> ms before answering
    held: new Map(), // cmd -> true: calls wait in `pending` for the test
    thrown: new Map(), // cmd -> message: the transport throws this Error when the call is posted
    pending: [], // { id, cmd, args, resolve(value), reject(reason) }
    listeners: new Map(), // event id -> { event, handler }
    nextEventId: 1,
    channelSeq: new Map(), // channel id -> next sequence number
    errors: [],
  };

  function deliver(items) {
    const ipc = window.__LUMAVELL_IPC__;
    if (!ipc) throw new Error('the bridge is not installed');
    ipc.deliver(JSON.stringify(items));
  }

  function settle(id, ok, value) {
    deliver([ok ? { t: 'r', id, ok: true, v: value === undefined ? null : value } : { t: 'r', id, ok: false, e: value }]);
  }

  // Each channel argument of a call, by its key.
  function channelsOf(args) {
    const found = {};
    if (args && typeof args === 'object')
      for (const [key, value] of Object.entries(args)) if (value && typeof value === 'object' && Number.isInteger(value.$channel)) found[key] = value.$channel;
    return found;
  }

  fake.channel = function (id) {
    return {
      id,
      // Sends one message on the channel; `seq` may be given to test reordering.
      send(message, seq) {
        const next = fake.channelSeq.get(id) ?? 0;
        const number = seq ?? next;
        fake.channelSeq.set(id, Math.max(next, number + 1));
        deliver([{ t: 'c', ch: id, seq: number, m: message }]);
      },
    };
  };

  // The channel passed as `key` (default "onEvent") of the latest call of `cmd`.
  fake.channelOf = function (cmd, key = 'onEvent') {
    const call = fake.last(cmd);
    if (!call) throw new Error(`no call of ${cmd}`);
    const id = channelsOf(call.args)[key];
    if (id === undefined) throw new Error(`${cmd} has no channel ${key}`);
    return fake.channel(id);
  };

  fake.on = function (cmd, handler) {
    fake.handlers.set(cmd, handler);
  };
  fake.answer = function (cmd, value) {
    fake.handlers.set(cmd, () => structuredClone(value));
  };
  fake.reject = function (cmd, reason) {
    fake.handlers.set(cmd, () => {
      throw { rejection: reason };
    });
  };
  fake.delay = function (cmd, ms) {
    fake.delays.set(cmd, ms);
  };
  // The host's transport fails for `cmd`: the bridge rejects with an Error object.
  fake.throwOn = function (cmd, message) {
    fake.thrown.set(cmd, message);
  };
  fake.hold = function (cmd, on = true) {
    if (on) fake.held.set(cmd, true);
    else fake.held.delete(cmd);
  };
  fake.heldCalls = function (cmd) {
    return fake.pending.filter((call) => call.cmd === cmd);
  };
  // Settles the oldest (or the given index of the) held call of `cmd`.
  fake.release = function (cmd, value, index = 0) {
    const calls = fake.heldCalls(cmd);
    const call = calls[index];
    if (!call) throw new Error(`no held call of ${cmd}`);
    fake.pending.splice(fake.pending.indexOf(call), 1);
    call.resolve(value);
  };
  fake.fail = function (cmd, reason, index = 0) {
    const calls = fake.heldCalls(cmd);
    const call = calls[index];
    if (!call) throw new Error(`no held call of ${cmd}`);
    fake.pending.splice(fake.pending.indexOf(call), 1);
    call.reject(reason);
  };

  fake.named = function (cmd) {
    return fake.calls.filter((call) => call.cmd === cmd);
  };
  fake.last = function (cmd) {
    return fake.named(cmd).at(-1);
  };
  fake.commands = function () {
    return fake.calls.map((call) => call.cmd);
  };

  // Sends a global event to every page listener of it.
  fake.emit = function (event, payload = null) {
    const items = [];
    for (const [eid, listener] of fake.listeners) if (listener.event === event) items.push({ t: 'e', h: listener.handler, ev: event, eid, p: payload });
    if (items.length > 0) deliver(items);
    return items.length;
  };
  fake.listening = function (event) {
    return [...fake.listeners.values()].some((listener) => listener.event === event);
  };

  function framework(cmd, args) {
    if (cmd === 'plugin:event|listen') {
      const eid = fake.nextEventId++;
      fake.listeners.set(eid, { event: args.event, handler: args.handler });
      return { handled: true, value: eid };
    }
    if (cmd === 'plugin:event|unlisten') {
      fake.listeners.delete(args.eventId);
      return { handled: true, value: null };
    }
    return { handled: false };
  }

  function run(call) {
    const handler = fake.handlers.get(call.cmd);
    return new Promise((resolve, reject) => {
      if (!handler) {
        const builtin = framework(call.cmd, call.args);
        if (builtin.handled) resolve(builtin.value);
        else reject(`Command ${call.cmd} not found`);
        return;
      }
      try {
        Promise.resolve(handler(call.args, call)).then(resolve, (error) => reject(rejection(error)));
      } catch (error) {
        reject(rejection(error));
      }
    });
  }

  function rejection(error) {
    if (error && typeof error === 'object' && 'rejection' in error) return error.rejection;
    fake.errors.push(String(error && error.stack ? error.stack : error));
    return String(error);
  }

  function postMessage(text) {
    const message = JSON.parse(text);
    if (message.t !== 'invoke') return;
    const call = { id: message.id, cmd: message.cmd, args: message.args, at: performance.now() };
    fake.calls.push(call);
    if (fake.thrown.has(call.cmd)) throw new Error(fake.thrown.get(call.cmd));
    // A held call waits from the moment it is sent, so a test that sees the call can settle it.
    if (fake.held.has(call.cmd)) {
      const answer = (ok) => (value) => settle(call.id, ok, value);
      fake.pending.push({ ...call, resolve: answer(true), reject: answer(false) });
      return;
    }
    const delay = fake.delays.get(call.cmd) ?? 0;
    const answer = () =>
      run(call).then(
        (value) => settle(call.id, true, value),
        (reason) => settle(call.id, false, reason),
      );
    // Answers arrive later, as from the host, never inside the call.
    setTimeout(answer, delay);
  }

  // The framework's own answers, unless a test replaces them.
  fake.on('plugin:event|listen', (args) => framework('plugin:event|listen', args).value);
  fake.on('plugin:event|unlisten', (args) => framework('plugin:event|unlisten', args).value);

  window.webkit = { messageHandlers: { lumavell: { postMessage } } };
  window.__fake = fake;
})();
