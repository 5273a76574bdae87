import { describe, expect, it } from 'vitest';
import type { Conversation, Project } from '../ipc';
import { selectActiveConversation, selectActiveProject, selectActiveProjectId } from './selectors';

const web: Project = { id: 'p-web', name: 'web', path: '/home/ada/src/web' };
const conversation = (id: string, projectId: string | null) => ({ id, projectId }) as Conversation;
const conversations = [conversation('a', 'p-web'), conversation('b', null), conversation('c', 'p-gone')];

describe('the active conversation and its project', () => {
  it.each([
    ['in a listed project', 'a', 'a', 'p-web', web],
    ['in no project', 'b', 'b', null, null],
    ['in a project no longer listed', 'c', 'c', 'p-gone', null],
    ['no longer listed itself', 'gone', null, null, null],
    ['none active', null, null, null, null],
  ])('%s', (_name, activeId, conversationId, projectId, project) => {
    const state = { conversations, activeId, projects: [web] };
    expect(selectActiveConversation(state)?.id ?? null).toBe(conversationId);
    expect(selectActiveProjectId(state)).toBe(projectId);
    expect(selectActiveProject(state)).toBe(project);
  });
});
