// The terminal view's tabs and the shells it offers. Each tab's backend terminal belongs to its
// surface (TerminalSurface), not to this store.
import { create } from 'zustand';
import { terminalApi, type Project, type ShellId, type ShellOption } from '../ipc';
import { selectActiveProject } from '../workspace/selectors';

export interface TerminalTab {
  key: string;
  shell: ShellId;
  projectId: string | null;
  title: string;
  exited: boolean;
}

export interface TerminalState {
  shells: ShellOption[];
  tabs: TerminalTab[];
  activeKey: string | null;
  // Tab moves the focus out of the terminals instead of reaching their shells.
  tabMovesFocus: boolean;
  loadShells(): Promise<void>;
  open(shell: ShellId, project: Project | null): void;
  select(key: string): void;
  close(key: string): void;
  markExited(key: string): void;
  toggleTabFocus(): void;
}

// Offered when the shell list cannot be loaded.
export const fallbackShells: ShellOption[] = [{ id: 'powerShell', name: 'PowerShell' }];

export const terminalStore = create<TerminalState>()((set, get) => {
  // Tab keys count from 1 for the page's life and are never reused.
  let opened = 0;
  return {
    shells: [],
    tabs: [],
    activeKey: null,
    tabMovesFocus: false,

    async loadShells() {
      try {
        set({ shells: await terminalApi.shells() });
      } catch {
        set({ shells: fallbackShells });
      }
    },

    open(shell, project) {
      const name = get().shells.find((option) => option.id === shell)?.name ?? 'Terminal';
      opened += 1;
      const tab: TerminalTab = {
        key: `terminal-${opened}`,
        shell,
        projectId: project?.id ?? null,
        title: project ? `${name} · ${project.name}` : name,
        exited: false,
      };
      set((state) => ({ tabs: [...state.tabs, tab], activeKey: tab.key }));
    },

    select(key) {
      set({ activeKey: key });
    },

    close(key) {
      const { tabs, activeKey } = get();
      const index = tabs.findIndex((tab) => tab.key === key);
      if (index < 0) return;
      const rest = tabs.filter((tab) => tab.key !== key);
      const next = key !== activeKey ? activeKey : (rest[Math.min(index, rest.length - 1)]?.key ?? null);
      set({ tabs: rest, activeKey: next });
    },

    markExited(key) {
      set((state) => ({ tabs: state.tabs.map((tab) => (tab.key === key ? { ...tab, exited: true } : tab)) }));
    },

    toggleTabFocus() {
      set((state) => ({ tabMovesFocus: !state.tabMovesFocus }));
    },
  };
});

// Where new terminals open: the active conversation's project while it is listed, else the home
// folder (null).
export const newTerminalProject = selectActiveProject;
