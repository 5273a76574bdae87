// The bridge script itself, run in a fresh JavaScript realm per test with a fake transport.
import { readFileSync } from 'node:fs';
import vm from 'node:vm';
import { describe, expect, it } from 'vitest';

const source = readFileSync(new URL('./bridge.js', import.meta.url), 'utf8');

interface Posted {
  t: string;
  page: string;
  id?: number;
  cmd?: string;
  args?: unknown;
}

function load({ topFrame = true, transport = true } = {}) {
  const posted: Posted[] = [];
  const reported: unknown[] = [];
  const sandbox: Record<string, unknown> = {
    crypto: globalThis.crypto,
    setTimeout,
    reportError: (error: unknown) => reported.push(error),
  };
  if (transport) {
    sandbox.webkit = {
      messageHandlers: { lumavell: { postMessage: (text: string) => posted.push(JSON.parse(text)) } },
    };
  }
  const context = vm.createContext(sandbox);
  const global = vm.runInContext('globalThis', context);
  global.window = global;
  global.top = topFrame ? global : {};
  vm.runInContext(source, context);
  const ipc = global.__LUMAVELL_IPC__;
  const deliver = (items: unknown[]) => ipc.deliver(JSON.stringify(items));
  const calls = () => posted.filter((message) => message.t === 'invoke');
  return { global, ipc, posted, calls, deliver, reported };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('bridge', () => {
  it('says hello once with a page id of its own', () => {
    const first = load();
    const second = load();
    expect(first.posted).toHaveLength(1);
    expect(first.posted[0].t).toBe('hello');
    expect(first.posted[0].page).toMatch(/^[0-9a-f-]{36}$/);
    expect(second.posted[0].page).not.toBe(first.posted[0].page);
    expect(first.global.__LUMAVELL_DESKTOP__).toBe(true);
  });

  it('is installed in the top frame only, and only with the transport', () => {
    expect(load({ topFrame: false }).ipc).toBeUndefined();
    expect(load({ transport: false }).ipc).toBeUndefined();
  });

  it('cannot be replaced by the page', () => {
    const { global, ipc } = load();
    expect(() => {
      global.__LUMAVELL_IPC__ = {};
    }).toThrow(TypeError);
    expect(global.__LUMAVELL_IPC__).toBe(ipc);
    expect(Object.isFrozen(ipc)).toBe(true);
  });

  it('sends commands with their page, id and arguments, channels as references', () => {
    const { ipc, calls, posted } = load();
    const channel = new ipc.Channel();
    void ipc.invoke('send_message', { conversationId: 'c', onEvent: channel });
    void ipc.invoke('workspace_snapshot');
    const [send, snapshot] = calls();
    expect(send).toEqual({
      t: 'invoke',
      page: posted[0].page,
      id: send.id,
      cmd: 'send_message',
      args: { conversationId: 'c', onEvent: { $channel: channel.id } },
    });
    expect(snapshot.args).toEqual({});
    expect(snapshot.id).toBeGreaterThan(send.id!);
  });

  it('resolves and rejects with the values the backend sent, exactly', async () => {
    const { ipc, calls, deliver } = load();
    const ok = ipc.invoke('workspace_snapshot');
    const failed = ipc.invoke('x');
    const [first, second] = calls();
    expect(
      deliver([
        { t: 'r', id: second.id, ok: false, e: 'Command x not found' },
        { t: 'r', id: 999, ok: true, v: 'nobody asked' },
        { t: 'r', id: first.id, ok: true, v: { theme: 'rose-pine' } },
      ]),
    ).toBe(3);
    await expect(ok).resolves.toEqual({ theme: 'rose-pine' });
    await expect(failed).rejects.toBe('Command x not found');
  });

  it('rejects a call whose arguments cannot be sent', async () => {
    const { ipc, calls } = load();
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    await expect(ipc.invoke('x', cyclic)).rejects.toMatchObject({ name: 'TypeError' });
    expect(calls()).toHaveLength(0);
  });

  it('hands channel messages over in order, holding gaps back, then frees the channel', () => {
    const { ipc, deliver } = load();
    const seen: unknown[] = [];
    const channel = new ipc.Channel((message: unknown) => seen.push(message));
    const other = new ipc.Channel();
    const otherSeen: unknown[] = [];
    other.onmessage = (message: unknown) => otherSeen.push(message);
    deliver([
      { t: 'c', ch: channel.id, seq: 2, m: 'c' },
      { t: 'c', ch: other.id, seq: 0, m: 'x' },
      { t: 'c', ch: channel.id, seq: 0, m: 'a' },
    ]);
    expect(seen).toEqual(['a']);
    deliver([
      { t: 'c', ch: channel.id, seq: 0, m: 'again' },
      { t: 'ce', ch: channel.id, last: 3 },
      { t: 'c', ch: channel.id, seq: 1, m: 'b' },
    ]);
    expect(seen).toEqual(['a', 'b', 'c']);
    deliver([{ t: 'c', ch: channel.id, seq: 3, m: 'd' }]);
    expect(seen).toEqual(['a', 'b', 'c', 'd']);
    // Freed after its last message: nothing more arrives.
    deliver([{ t: 'c', ch: channel.id, seq: 4, m: 'late' }]);
    expect(seen).toEqual(['a', 'b', 'c', 'd']);
    expect(otherSeen).toEqual(['x']);
  });

  it('subscribes to global events and unsubscribes', async () => {
    const { ipc, calls, deliver } = load();
    const events: unknown[] = [];
    const subscribed = ipc.listen('workspace-changed', (event: unknown) => events.push(event));
    const [listen] = calls();
    expect(listen.cmd).toBe('plugin:event|listen');
    const args = listen.args as { event: string; target: unknown; handler: number };
    expect(args).toEqual({ event: 'workspace-changed', target: { kind: 'Any' }, handler: args.handler });
    deliver([{ t: 'r', id: listen.id, ok: true, v: 41 }]);
    const unlisten = await subscribed;
    deliver([{ t: 'e', h: args.handler, ev: 'workspace-changed', eid: 41, p: null }]);
    expect(events).toEqual([{ event: 'workspace-changed', id: 41, payload: null }]);

    void unlisten();
    const unlistenCall = calls()[1];
    expect(unlistenCall.cmd).toBe('plugin:event|unlisten');
    expect(unlistenCall.args).toEqual({ event: 'workspace-changed', eventId: 41 });
    deliver([{ t: 'e', h: args.handler, ev: 'workspace-changed', eid: 41, p: null }]);
    expect(events).toHaveLength(1);
  });

  it('forgets a handler whose subscription was refused', async () => {
    const { ipc, calls, deliver } = load();
    const subscribed = ipc.listen('workspace-changed', () => {});
    deliver([{ t: 'r', id: calls()[0].id, ok: false, e: 'Command plugin:event|listen not allowed by ACL' }]);
    await expect(subscribed).rejects.toBe('Command plugin:event|listen not allowed by ACL');
  });

  it('keeps delivering when a handler throws', async () => {
    const { ipc, deliver, reported } = load();
    const seen: unknown[] = [];
    const failing = new ipc.Channel(() => {
      throw new Error('handler failed');
    });
    const working = new ipc.Channel((message: unknown) => seen.push(message));
    deliver([
      { t: 'c', ch: failing.id, seq: 0, m: 1 },
      { t: 'c', ch: working.id, seq: 0, m: 2 },
    ]);
    await flush();
    expect(seen).toEqual([2]);
    expect(reported).toHaveLength(1);
  });

  it('ignores malformed items', () => {
    const { deliver, ipc } = load();
    expect(deliver([null, 3, 'x', { t: 'unknown' }, { t: 'c', ch: 999, seq: 0, m: 1 }])).toBe(5);
    expect(ipc.deliver('{"not":"a list"}')).toBe(0);
  });
});
