// The platform layer over the real bridge script, with a fake transport standing in for the host.
import { readFileSync } from 'node:fs';
import vm from 'node:vm';
import { beforeAll, describe, expect, it } from 'vitest';

interface Posted {
  t: string;
  id: number;
  cmd: string;
  args: Record<string, unknown>;
}

const posted: Posted[] = [];
const global = globalThis as Record<string, unknown>;

function lastCall(): Posted {
  return posted.filter((message) => message.t === 'invoke').at(-1)!;
}

// Hands items to the bridge as the host does, in one batch.
function deliver(...items: unknown[]) {
  (global.__LUMAVELL_IPC__ as { deliver(text: string): number }).deliver(JSON.stringify(items));
}

function answer(id: number, value: unknown, ok = true) {
  deliver(ok ? { t: 'r', id, ok, v: value } : { t: 'r', id, ok, e: value });
}

let platform: typeof import('./index');
let ipcModule: typeof import('../ipc');

beforeAll(async () => {
  global.window = globalThis;
  global.top = globalThis;
  global.webkit = { messageHandlers: { lumavell: { postMessage: (text: string) => posted.push(JSON.parse(text)) } } };
  vm.runInThisContext(readFileSync(new URL('../../bridge/bridge.js', import.meta.url), 'utf8'));
  platform = await import('./index');
  ipcModule = await import('../ipc');
});

describe('platform layer in the desktop application', () => {
  it('knows it runs in the program', () => {
    expect(platform.isDesktop).toBe(true);
  });

  it('sends commands with an empty argument object by default', async () => {
    const pending = platform.invoke<number>('list_skills');
    expect(lastCall()).toMatchObject({ cmd: 'list_skills', args: {} });
    answer(lastCall().id, 7);
    await expect(pending).resolves.toBe(7);
  });

  it('passes rejections through unchanged', async () => {
    const pending = platform.invoke('set_theme', { theme: 'x' });
    answer(lastCall().id, 'Choose a supported Rosé Pine theme.', false);
    await expect(pending).rejects.toBe('Choose a supported Rosé Pine theme.');
  });

  it('serialises a channel as a reference and hands it its messages', () => {
    const seen: unknown[] = [];
    const channel = new platform.Channel<string>((message) => seen.push(message));
    void platform.invoke('terminal_open', { onEvent: channel });
    expect(lastCall().args.onEvent).toEqual({ $channel: channel.id });
    deliver({ t: 'c', ch: channel.id, seq: 0, m: 'output' });
    expect(seen).toEqual(['output']);
    expect(new platform.Channel().id).not.toBe(channel.id);
  });

  it('listens to global events', async () => {
    const seen: unknown[] = [];
    const subscribed = platform.listen<null>('workspace-changed', (event) => seen.push(event.payload));
    const { id, args } = lastCall();
    answer(id, 3);
    const unlisten = await subscribed;
    deliver({ t: 'e', h: args.handler, ev: 'workspace-changed', eid: 3, p: null });
    expect(seen).toEqual([null]);
    unlisten();
    expect(lastCall()).toMatchObject({ cmd: 'plugin:event|unlisten', args: { event: 'workspace-changed', eventId: 3 } });
  });

  it('destroys the window after a close request unless a handler prevents it', async () => {
    for (const prevent of [false, true]) {
      const subscribed = platform.currentWindow.onCloseRequested((request) => {
        if (prevent) request.preventDefault();
      });
      const { id, args } = lastCall();
      expect(args.event).toBe(platform.closeRequestedEvent);
      answer(id, 10);
      const unlisten = await subscribed;
      const before = posted.length;
      deliver({ t: 'e', h: args.handler, ev: platform.closeRequestedEvent, eid: 10, p: null });
      await new Promise((resolve) => setTimeout(resolve, 0));
      const sent = posted.slice(before).map((message) => message.cmd);
      expect(sent).toEqual(prevent ? [] : ['plugin:window|destroy']);
      unlisten();
    }
    void platform.currentWindow.close();
    expect(lastCall().cmd).toBe('plugin:window|close');
  });

  it('calls the updater and the link opener with their argument objects', () => {
    void platform.updater.check();
    expect(lastCall()).toMatchObject({ cmd: 'plugin:updater|check', args: {} });
    void platform.updater.download(4);
    expect(lastCall().cmd).toBe('plugin:updater|download');
    expect(lastCall().args).toEqual({ onEvent: { $channel: expect.any(Number) }, rid: 4 });
    void platform.updater.install(4, 5);
    expect(lastCall()).toMatchObject({ cmd: 'plugin:updater|install', args: { updateRid: 4, bytesRid: 5 } });
    void platform.openInBrowser('https://example.com');
    expect(lastCall().args).toEqual({ url: 'https://example.com' });
  });

  it('sends the snapshot command and turns failures into text', () => {
    void ipcModule.workspaceApi.snapshot();
    expect(lastCall()).toMatchObject({ cmd: 'workspace_snapshot', args: {} });
    const fallback = 'Something went wrong. Please try again.';
    expect(ipcModule.errorText('Choose a supported Rosé Pine theme.', fallback)).toBe('Choose a supported Rosé Pine theme.');
    expect(ipcModule.errorText(new Error('broken'), fallback)).toBe('broken');
    expect(ipcModule.errorText(42, fallback)).toBe(fallback);
  });
});
