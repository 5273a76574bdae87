import { invoke } from '../platform';
import type { Conversation, Project, WorkspaceSnapshot } from './records';

export const workspaceApi = {
  snapshot: () => invoke<WorkspaceSnapshot>('workspace_snapshot'),
  searchConversations: (query: string) => invoke<string[]>('search_conversations', { query }),
  createConversation: (projectId: string | null = null) => invoke<Conversation>('create_conversation', { projectId }),
  addProject: () => invoke<Project | null>('add_project'),
  moveConversation: (id: string, projectId: string | null) => invoke<null>('move_conversation', { id, projectId }),
  renameConversation: (id: string, title: string) => invoke<Conversation>('rename_conversation', { id, title }),
  setPinned: (id: string, pinned: boolean) => invoke<null>('set_conversation_pinned', { id, pinned }),
  deleteConversation: (id: string) => invoke<null>('delete_conversation', { id }),
  setTheme: (theme: string) => invoke<null>('set_theme', { theme }),
};
