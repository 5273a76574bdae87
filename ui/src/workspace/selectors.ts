// What several views work out from the workspace: the active conversation and its project. Each
// answers an object already in the state (or null), so it serves as a store selector as it is.
import type { Conversation, Project } from '../ipc';
import type { WorkspaceState } from './workspaceStore';

type ActiveState = Pick<WorkspaceState, 'conversations' | 'activeId'>;

export function selectActiveConversation(state: ActiveState): Conversation | null {
  return state.conversations.find((conversation) => conversation.id === state.activeId) ?? null;
}

// The active conversation's project id; null when none is active or it belongs to no project.
export function selectActiveProjectId(state: ActiveState): string | null {
  return selectActiveConversation(state)?.projectId ?? null;
}

// The active conversation's project while it is listed, else null.
export function selectActiveProject(state: ActiveState & Pick<WorkspaceState, 'projects'>): Project | null {
  const projectId = selectActiveProjectId(state);
  return projectId === null ? null : (state.projects.find((project) => project.id === projectId) ?? null);
}
