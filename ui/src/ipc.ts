// Typed wrappers of the backend commands this page uses.
import { invoke } from './platform';

export interface Conversation {
  id: string;
  title: string;
  createdAt: string;
  updatedAt: string;
  projectId: string | null;
  pinned: boolean;
}

export interface Project {
  id: string;
  name: string;
  path: string;
}

export interface WorkspaceSnapshot {
  conversations: Conversation[];
  projects: Project[];
  theme: string;
  schemaVersion: number | null;
}

export const workspaceApi = {
  snapshot: () => invoke<WorkspaceSnapshot>('workspace_snapshot'),
};

// The text shown for a failed call: a string as it is, an error's message, else the fallback.
export function errorText(reason: unknown, fallback: string): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return fallback;
}
