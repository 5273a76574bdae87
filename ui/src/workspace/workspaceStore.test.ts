// @vitest-environment happy-dom
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Conversation, WorkspaceSnapshot } from '../ipc';
import type { Fake } from '../../tests/support/fake';
import { installDesktop, settle } from '../../tests/support/desktop';

let fake: Fake;
let workspaceStore: typeof import('./workspaceStore').workspaceStore;
let initial: ReturnType<typeof workspaceStore.getState>;

const conversation = (id: string, title = `Chat ${id}`): Conversation => ({
  id,
  title,
  createdAt: '2026-12-01T10:00:00.000Z',
  updatedAt: '2026-12-01T10:00:00.000Z',
  projectId: null,
  pinned: false,
});

function snapshot(conversations: Conversation[], theme = 'rose-pine'): WorkspaceSnapshot {
  return { conversations, projects: [], theme, schemaVersion: 6 };
}

beforeAll(async () => {
  fake = installDesktop();
  ({ workspaceStore } = await import('./workspaceStore'));
  initial = workspaceStore.getState();
});

beforeEach(() => {
  workspaceStore.setState(initial, true);
  fake.calls.length = 0;
  fake.answer('workspace_snapshot', snapshot([conversation('a'), conversation('b')]));
});

describe('loading the snapshot', () => {
  it('applies the theme and keeps the active conversation while it is listed', async () => {
    fake.answer('workspace_snapshot', snapshot([conversation('a'), conversation('b')], 'rose-pine-moon'));
    workspaceStore.setState({ activeId: 'b' });
    await workspaceStore.getState().initialize();
    const state = workspaceStore.getState();
    expect([state.activeId, state.theme, state.loading, state.schemaVersion]).toEqual(['b', 'rose-pine-moon', false, 6]);
    expect(document.documentElement.className).toBe('rose-pine-moon');
  });

  it.each([
    ['the newest remaining one when the active one is gone', ['b', 'c'], 'b'],
    ['none when no conversation is left', [], null],
  ])('makes %s active', async (_name, ids, active) => {
    workspaceStore.setState({ activeId: 'a' });
    fake.answer('workspace_snapshot', snapshot(ids.map((id) => conversation(id))));
    await workspaceStore.getState().refresh();
    expect(workspaceStore.getState().activeId).toBe(active);
  });

  it('applies only the latest reload when an older one is answered after it', async () => {
    fake.hold('workspace_snapshot');
    const older = workspaceStore.getState().refresh();
    const newer = workspaceStore.getState().refresh();
    await settle();
    fake.release('workspace_snapshot', snapshot([conversation('new')]), 1);
    await newer;
    fake.release('workspace_snapshot', snapshot([conversation('old')]));
    await older;
    fake.hold('workspace_snapshot', false);
    expect(workspaceStore.getState().conversations.map((item) => item.id)).toEqual(['new']);
    // An older reload that fails after a newer one succeeded shows no error either.
    fake.hold('workspace_snapshot');
    const failing = workspaceStore.getState().refresh();
    const latest = workspaceStore.getState().refresh();
    await settle();
    fake.release('workspace_snapshot', snapshot([conversation('latest')]), 1);
    await latest;
    fake.fail('workspace_snapshot', 'The local database could not complete this operation. Please retry.');
    await failing;
    fake.hold('workspace_snapshot', false);
    const state = workspaceStore.getState();
    expect([state.conversations.map((item) => item.id), state.error]).toEqual([['latest'], null]);
  });

  it('keeps everything on a failure and shows its text', async () => {
    await workspaceStore.getState().refresh();
    fake.reject('workspace_snapshot', 'The local database could not complete this operation. Please retry.');
    await workspaceStore.getState().initialize();
    const state = workspaceStore.getState();
    expect(state.conversations.map((item) => item.id)).toEqual(['a', 'b']);
    expect([state.error, state.loading]).toEqual(['The local database could not complete this operation. Please retry.', false]);
  });
});

describe('changes', () => {
  it('runs one at a time: a second create while one runs is dropped', async () => {
    fake.on('create_conversation', () => conversation('n', 'New conversation'));
    fake.answer('workspace_snapshot', snapshot([conversation('n', 'New conversation'), conversation('a')]));
    const first = workspaceStore.getState().createConversation();
    const second = workspaceStore.getState().createConversation('p1');
    expect(workspaceStore.getState().busy).toBe(true);
    await Promise.all([first, second]);
    expect(fake.named('create_conversation').map((call) => call.args)).toEqual([{ projectId: null }]);
    expect([workspaceStore.getState().activeId, workspaceStore.getState().busy]).toEqual(['n', false]);
  });

  it.each<[string, (store: ReturnType<typeof workspaceStore.getState>) => Promise<void>, string, Record<string, unknown>]>([
    ['rename', (store) => store.renameConversation('a', '  Notes '), 'rename_conversation', { id: 'a', title: '  Notes ' }],
    ['pin', (store) => store.setPinned('a', true), 'set_conversation_pinned', { id: 'a', pinned: true }],
    ['move', (store) => store.moveConversation('a', null), 'move_conversation', { id: 'a', projectId: null }],
    ['delete', (store) => store.deleteConversation('a'), 'delete_conversation', { id: 'a' }],
    ['theme', (store) => store.setTheme('rose-pine-dawn'), 'set_theme', { theme: 'rose-pine-dawn' }],
  ])('%s sends its command, then loads the snapshot', async (_name, act, cmd, args) => {
    fake.answer(cmd, null);
    await act(workspaceStore.getState());
    expect(fake.commands()).toEqual(cmd === 'set_theme' ? [cmd] : [cmd, 'workspace_snapshot']);
    expect(fake.last(cmd)!.args).toEqual(args);
  });

  it('a failed change shows its text and ends', async () => {
    fake.reject('delete_conversation', "Stop this conversation's response before deleting it.");
    await workspaceStore.getState().deleteConversation('a');
    const state = workspaceStore.getState();
    expect([state.error, state.busy]).toEqual(["Stop this conversation's response before deleting it.", false]);
    expect(fake.commands()).toEqual(['delete_conversation']);
  });

  it('a refused theme leaves the page as it was', async () => {
    document.documentElement.className = 'rose-pine';
    fake.reject('set_theme', 'Choose a supported Rosé Pine theme.');
    await workspaceStore.getState().setTheme('rose-pine-dawn');
    expect([workspaceStore.getState().theme, document.documentElement.className]).toEqual(['rose-pine', 'rose-pine']);
    expect(workspaceStore.getState().error).toBe('Choose a supported Rosé Pine theme.');
  });

  it('adds a project and reloads only when a folder was chosen', async () => {
    fake.answer('add_project', null);
    await workspaceStore.getState().addProject();
    fake.answer('add_project', { id: 'p1', name: 'web', path: '/web' });
    await workspaceStore.getState().addProject();
    expect(fake.commands()).toEqual(['add_project', 'add_project', 'workspace_snapshot']);
  });
});

describe('search', () => {
  it('applies only the latest answer when answers come out of order', async () => {
    fake.hold('search_conversations');
    const first = workspaceStore.getState().searchConversations('we');
    const second = workspaceStore.getState().searchConversations(' web ');
    await settle();
    expect(fake.named('search_conversations').map((call) => call.args.query)).toEqual(['we', 'web']);
    expect(workspaceStore.getState().searching).toBe(true);
    fake.release('search_conversations', ['b'], 1);
    await second;
    fake.release('search_conversations', ['a', 'b']);
    await first;
    expect([workspaceStore.getState().searchResults, workspaceStore.getState().searching]).toEqual([['b'], false]);
    fake.hold('search_conversations', false);
  });

  it('an empty text sends nothing and clears the results', async () => {
    workspaceStore.setState({ searchResults: ['a'], searchError: 'x' });
    await workspaceStore.getState().searchConversations('   ');
    const state = workspaceStore.getState();
    expect([state.searchResults, state.searching, state.searchError]).toEqual([null, false, null]);
    expect(fake.commands()).toEqual([]);
  });

  it('a failed search leaves no results and its text', async () => {
    fake.reject('search_conversations', 'Use a search of at most 256 characters without control characters.');
    await workspaceStore.getState().searchConversations('x');
    const state = workspaceStore.getState();
    expect([state.searchResults, state.searchError]).toEqual([[], 'Use a search of at most 256 characters without control characters.']);
  });
});
