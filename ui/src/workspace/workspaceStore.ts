// The workspace as the page knows it: conversations, projects, the active conversation, the theme
// and the conversation search. A change runs one at a time; one asked for while another runs is
// dropped, not queued.
import { create } from 'zustand';
import { errorText, fallbackText, flagGuard, isDesktop, runGuarded, workspaceApi, type Conversation, type Project } from '../ipc';
import { applyTheme, defaultTheme, type ThemeId, isThemeId } from '../theme';

export interface WorkspaceState {
  conversations: Conversation[];
  projects: Project[];
  activeId: string | null;
  theme: ThemeId;
  loading: boolean;
  busy: boolean;
  error: string | null;
  schemaVersion: number | null;
  searchResults: string[] | null;
  searching: boolean;
  searchError: string | null;

  initialize(): Promise<void>;
  refresh(): Promise<void>;
  searchConversations(text: string): Promise<void>;
  createConversation(projectId?: string | null): Promise<void>;
  renameConversation(id: string, title: string): Promise<void>;
  setPinned(id: string, pinned: boolean): Promise<void>;
  deleteConversation(id: string): Promise<void>;
  addProject(): Promise<void>;
  moveConversation(id: string, projectId: string | null): Promise<void>;
  setTheme(theme: ThemeId): Promise<void>;
  selectConversation(id: string): void;
  clearError(): void;
}

const failure = (reason: unknown) => errorText(reason, fallbackText.workspace);

// Numbers the searches: only the latest one's answer is applied.
let searchCounter = 0;
// Numbers the reloads the same way: the backend builds snapshots side by side, and an older one
// may be answered after a newer one.
let refreshCounter = 0;

export const workspaceStore = create<WorkspaceState>()((set, get) => {
  // Runs one change: dropped while another runs; its failure becomes the store's error.
  async function change(body: () => Promise<void>): Promise<void> {
    if (get().busy) return;
    await runGuarded(set, flagGuard('busy', fallbackText.workspace), body);
  }

  // A change that sends a command; the preview sends nothing.
  const desktopChange = (body: () => Promise<void>) => (isDesktop ? change(body) : Promise.resolve());

  return {
    conversations: [],
    projects: [],
    activeId: null,
    theme: defaultTheme,
    loading: true,
    busy: false,
    error: null,
    schemaVersion: null,
    searchResults: null,
    searching: false,
    searchError: null,

    async initialize() {
      if (isDesktop) await get().refresh();
      set({ loading: false });
    },

    async refresh() {
      if (!isDesktop) return;
      const reload = ++refreshCounter;
      try {
        const snapshot = await workspaceApi.snapshot();
        if (reload !== refreshCounter) return;
        const theme = isThemeId(snapshot.theme) ? snapshot.theme : defaultTheme;
        applyTheme(theme);
        const { activeId } = get();
        const kept = snapshot.conversations.some((conversation) => conversation.id === activeId);
        set({
          conversations: snapshot.conversations,
          projects: snapshot.projects,
          theme,
          schemaVersion: snapshot.schemaVersion,
          activeId: kept ? activeId : (snapshot.conversations[0]?.id ?? null),
          error: null,
        });
      } catch (reason) {
        if (reload === refreshCounter) set({ error: failure(reason) });
      }
    },

    async searchConversations(text) {
      const search = ++searchCounter;
      const query = text.trim();
      set({ searchResults: null, searching: query !== '', searchError: null });
      if (query === '') {
        set({ searching: false });
        return;
      }
      try {
        let ids: string[];
        if (isDesktop) {
          ids = await workspaceApi.searchConversations(query);
        } else {
          const needle = query.toLocaleLowerCase();
          ids = get()
            .conversations.filter((conversation) => conversation.title.toLocaleLowerCase().includes(needle))
            .map((conversation) => conversation.id);
        }
        if (search === searchCounter) set({ searchResults: ids, searching: false });
      } catch (reason) {
        if (search === searchCounter) set({ searchResults: [], searching: false, searchError: failure(reason) });
      }
    },

    createConversation(projectId = null) {
      return desktopChange(async () => {
        const conversation = await workspaceApi.createConversation(projectId);
        await get().refresh();
        set({ activeId: conversation.id });
      });
    },

    renameConversation(id, title) {
      return desktopChange(async () => {
        await workspaceApi.renameConversation(id, title);
        await get().refresh();
      });
    },

    setPinned(id, pinned) {
      return desktopChange(async () => {
        await workspaceApi.setPinned(id, pinned);
        await get().refresh();
      });
    },

    deleteConversation(id) {
      return desktopChange(async () => {
        await workspaceApi.deleteConversation(id);
        await get().refresh();
      });
    },

    addProject() {
      return desktopChange(async () => {
        const project = await workspaceApi.addProject();
        if (project !== null) await get().refresh();
      });
    },

    moveConversation(id, projectId) {
      return desktopChange(async () => {
        await workspaceApi.moveConversation(id, projectId);
        await get().refresh();
      });
    },

    // The preview applies the theme without storing it.
    setTheme(theme) {
      return change(async () => {
        if (isDesktop) await workspaceApi.setTheme(theme);
        applyTheme(theme);
        set({ theme });
      });
    },

    selectConversation(id) {
      set({ activeId: id });
    },

    clearError() {
      set({ error: null });
    },
  };
});
