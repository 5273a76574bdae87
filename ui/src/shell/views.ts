import { FolderOpen, GitBranch, MessageSquare, Sparkles, SquareTerminal, type LucideIcon } from 'lucide-react';

export type ViewId = 'chat' | 'files' | 'changes' | 'terminal' | 'skills';

export interface ViewInfo {
  id: ViewId;
  // The tab's label; the skills view has no tab.
  tab: string | null;
  icon: LucideIcon;
  title: string;
}

// In the order of the view tabs.
export const views: readonly ViewInfo[] = [
  { id: 'chat', tab: 'Chat', icon: MessageSquare, title: 'New conversation' },
  { id: 'files', tab: 'Files', icon: FolderOpen, title: 'Project files' },
  { id: 'changes', tab: 'Git', icon: GitBranch, title: 'Git' },
  { id: 'terminal', tab: 'Terminal', icon: SquareTerminal, title: 'Terminal' },
  { id: 'skills', tab: null, icon: Sparkles, title: 'Skills' },
];

export function viewInfo(id: ViewId): ViewInfo {
  return views.find((view) => view.id === id)!;
}
