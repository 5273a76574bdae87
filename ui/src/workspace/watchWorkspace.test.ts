// @vitest-environment happy-dom
// Following the backend's workspace changes over the fake backend and the real bridge.
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Fake } from '../../tests/support/fake';
import { installDesktop, settle } from '../../tests/support/desktop';

let fake: Fake;
let watchWorkspace: typeof import('./watchWorkspace').watchWorkspace;
let workspaceStore: typeof import('./workspaceStore').workspaceStore;

const chat = { id: 'a', title: 'Notes', createdAt: '2026-12-01T10:00:00.000Z', updatedAt: '2026-12-01T10:00:00.000Z', projectId: null, pinned: false };

beforeAll(async () => {
  fake = installDesktop();
  ({ watchWorkspace } = await import('./watchWorkspace'));
  ({ workspaceStore } = await import('./workspaceStore'));
});

beforeEach(() => {
  fake.calls.length = 0;
  fake.hold('plugin:event|listen', false);
  fake.answer('workspace_snapshot', { conversations: [chat], projects: [], theme: 'rose-pine', schemaVersion: 6 });
});

describe('following workspace changes', () => {
  it('reloads the snapshot on each change, then runs what follows it', async () => {
    const order: string[] = [];
    const stop = watchWorkspace(() => order.push(`after ${workspaceStore.getState().conversations.length}`));
    await settle();
    expect(fake.emit('workspace-changed')).toBe(1);
    await settle();
    expect(order).toEqual(['after 1']);
    expect(fake.named('workspace_snapshot')).toHaveLength(1);
    stop();
    await settle();
    expect(fake.listening('workspace-changed')).toBe(false);
  });

  it('stopped before the subscription is confirmed, it ends the subscription when the confirmation comes', async () => {
    fake.hold('plugin:event|listen');
    const stop = watchWorkspace(() => {});
    await settle();
    stop();
    fake.hold('plugin:event|listen', false);
    fake.release('plugin:event|listen', 7);
    await settle();
    expect(fake.last('plugin:event|unlisten')?.args).toEqual({ event: 'workspace-changed', eventId: 7 });
  });

  it('ignores a failure to subscribe', async () => {
    fake.hold('plugin:event|listen');
    const stop = watchWorkspace(() => {});
    await settle();
    fake.fail('plugin:event|listen', 'not allowed');
    await settle();
    expect(() => stop()).not.toThrow();
    expect(fake.errors).toEqual([]);
  });
});
