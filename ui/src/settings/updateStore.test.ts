import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Fake } from '../../tests/support/fake';
import { installDesktop } from '../../tests/support/desktop';

let fake: Fake;
let updateStore: typeof import('./updateStore').updateStore;
let chatStore: typeof import('../chat/chatStore').chatStore;

const update = { rid: 3, currentVersion: '0.3.0', version: '0.3.1', date: null, body: null, rawJson: {} };

beforeAll(async () => {
  fake = installDesktop();
  ({ updateStore } = await import('./updateStore'));
  ({ chatStore } = await import('../chat/chatStore'));
});

beforeEach(() => {
  updateStore.setState({ phase: { kind: 'idle' } });
  chatStore.setState({ sendingId: null });
  fake.calls.length = 0;
  fake.answer('plugin:updater|check', update);
  fake.answer('plugin:updater|download', 9);
  fake.answer('plugin:updater|install', null);
});

describe('update store', () => {
  it('downloads a found update and then checks no more', async () => {
    await updateStore.getState().check();
    expect(updateStore.getState().phase).toEqual({ kind: 'ready', update, bytes: 9 });
    await updateStore.getState().check();
    expect(fake.commands()).toEqual(['plugin:updater|check', 'plugin:updater|download']);
  });

  it.each([
    ['no update', () => fake.answer('plugin:updater|check', null)],
    ['a failed check', () => fake.reject('plugin:updater|check', 'offline')],
    ['a failed download', () => fake.reject('plugin:updater|download', 'bad signature')],
  ])('goes back to idle after %s', async (_name, arrange) => {
    arrange();
    await updateStore.getState().check();
    expect(updateStore.getState().phase).toEqual({ kind: 'idle' });
  });

  it('does not install while a reply streams', async () => {
    await updateStore.getState().check();
    chatStore.setState({ sendingId: 'c1' });
    await updateStore.getState().restart();
    expect(updateStore.getState().phase.kind).toBe('ready');
    expect(fake.named('plugin:updater|install')).toEqual([]);
  });

  it('installs the downloaded bytes, and a failed install waits again', async () => {
    await updateStore.getState().check();
    fake.reject('plugin:updater|install', 'failed');
    const installing = updateStore.getState().restart();
    expect(updateStore.getState().phase.kind).toBe('installing');
    await installing;
    expect(updateStore.getState().phase).toEqual({ kind: 'ready', update, bytes: 9 });
    expect(fake.last('plugin:updater|install')!.args).toEqual({ updateRid: 3, bytesRid: 9 });
  });
});
