import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Fake } from '../../tests/support/fake';
import { installDesktop } from '../../tests/support/desktop';
import type { Conversation, Project } from '../ipc';

let fake: Fake;
let terminalStore: typeof import('./terminalStore').terminalStore;
let newTerminalProject: typeof import('./terminalStore').newTerminalProject;
let initial: ReturnType<typeof terminalStore.getState>;

const web: Project = { id: 'p-web', name: 'web', path: '/home/ada/src/web' };
const bash = { id: 'gitBash', name: 'Bash' } as const;

beforeAll(async () => {
  fake = installDesktop();
  ({ terminalStore, newTerminalProject } = await import('./terminalStore'));
  initial = terminalStore.getState();
});

beforeEach(() => {
  terminalStore.setState(initial, true);
  fake.answer('terminal_shells', [bash]);
});

const state = () => terminalStore.getState();
const keys = () => state().tabs.map((tab) => tab.key);

describe('shells', () => {
  it('lists what the backend offers', async () => {
    await state().loadShells();
    expect(state().shells).toEqual([bash]);
  });

  it('offers PowerShell alone when the list cannot be loaded', async () => {
    fake.reject('terminal_shells', 'no');
    await state().loadShells();
    expect(state().shells).toEqual([{ id: 'powerShell', name: 'PowerShell' }]);
  });
});

describe('tabs', () => {
  it('titles a tab by its shell and project, selects it, and never reuses a key', async () => {
    await state().loadShells();
    state().open('gitBash', web);
    state().open('gitBash', null);
    state().open('powerShell', null);
    const tabs = state().tabs;
    expect(tabs.map((tab) => [tab.title, tab.projectId, tab.shell, tab.exited])).toEqual([
      ['Bash · web', 'p-web', 'gitBash', false],
      ['Bash', null, 'gitBash', false],
      ['Terminal', null, 'powerShell', false],
    ]);
    expect(tabs[0]!.key).toMatch(/^terminal-\d+$/);
    const numbers = tabs.map((tab) => Number(tab.key.slice('terminal-'.length)));
    expect(numbers).toEqual([numbers[0], numbers[0]! + 1, numbers[0]! + 2]);
    expect(state().activeKey).toBe(tabs[2]!.key);

    state().close(tabs[2]!.key);
    state().open('gitBash', null);
    expect(Number(state().tabs.at(-1)!.key.slice('terminal-'.length))).toBe(numbers[0]! + 3);
  });

  it.each([
    ['the selected tab in the middle: the next one moves in', 1, 1, 2],
    ['the selected last tab: the new last one', 2, 2, 1],
    ['a tab that is not selected: the selection stays', 0, 2, 2],
  ])('closing %s', (_name, closed, selected, expected) => {
    state().open('gitBash', null);
    state().open('gitBash', null);
    state().open('gitBash', null);
    const before = keys();
    state().select(before[selected]!);
    state().close(before[closed]!);
    const after = before.filter((_key, index) => index !== closed);
    expect(keys()).toEqual(after);
    expect(state().activeKey).toBe(before[expected]);
  });

  it('closing the only tab leaves none selected', () => {
    state().open('gitBash', null);
    state().close(keys()[0]!);
    expect([state().tabs, state().activeKey]).toEqual([[], null]);
  });

  it('marks one tab ended', () => {
    state().open('gitBash', null);
    state().open('gitBash', null);
    state().markExited(keys()[0]!);
    expect(state().tabs.map((tab) => tab.exited)).toEqual([true, false]);
  });
});

describe('the project of new terminals', () => {
  const conversation = (id: string, projectId: string | null) => ({ id, projectId }) as Conversation;
  it.each([
    ['the active conversation has a listed project', 'a', web],
    ['the active conversation has no project', 'b', null],
    ['its project is not listed', 'c', null],
    ['no conversation is active', null, null],
  ])('when %s', (_name, activeId, project) => {
    const conversations = [conversation('a', 'p-web'), conversation('b', null), conversation('c', 'p-gone')];
    expect(newTerminalProject({ conversations, activeId, projects: [web] })).toEqual(project);
  });
});
