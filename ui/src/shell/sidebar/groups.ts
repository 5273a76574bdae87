// Which conversations the sidebar lists, and in which groups.
import type { Conversation, Project } from '../../ipc';

// "pinned", "unassigned" or a project id.
export type GroupKey = string;

export interface SidebarGroup {
  // "pinned", a project id, or "unassigned" for conversations without a project.
  key: GroupKey;
  label: string;
  project: Project | null;
  conversations: Conversation[];
}

export interface SidebarList {
  groups: SidebarGroup[];
  // Whether the groups are shown at all; otherwise the list shows its empty text.
  shown: boolean;
}

export const pinnedLabel = 'Pinned';
export const otherLabel = 'Other chats';

// During a search (non-blank text) only the matches are visible, in store order; a project group
// without matches is left out. A pinned conversation is listed only under "Pinned".
export function sidebarGroups(conversations: Conversation[], projects: Project[], searchText: string, searchResults: string[] | null): SidebarList {
  const searching = searchText.trim() !== '';
  let visible = conversations;
  if (searching) {
    const matches = new Set(searchResults ?? []);
    visible = conversations.filter((conversation) => matches.has(conversation.id));
  }
  const pinned = visible.filter((conversation) => conversation.pinned);
  const unpinned = visible.filter((conversation) => !conversation.pinned);

  const groups: SidebarGroup[] = [];
  if (pinned.length > 0) groups.push({ key: 'pinned', label: pinnedLabel, project: null, conversations: pinned });
  const known = new Set(projects.map((project) => project.id));
  for (const project of projects) {
    const own = unpinned.filter((conversation) => conversation.projectId === project.id);
    if (searching && own.length === 0) continue;
    groups.push({ key: project.id, label: project.name, project, conversations: own });
  }
  // Conversations whose project is not listed would otherwise vanish; they go with the others.
  const other = unpinned.filter((conversation) => conversation.projectId === null || !known.has(conversation.projectId));
  if (other.length > 0) groups.push({ key: 'unassigned', label: otherLabel, project: null, conversations: other });

  const shown = visible.length > 0 || (!searching && projects.length > 0);
  return { groups, shown };
}

// How many rows a group shows before "Show more".
export const collapsedRows = 5;
