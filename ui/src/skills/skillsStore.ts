// Every stored skill, and the import sources found on this computer.
import { create } from 'zustand';
import { errorText, fallbackText, isDesktop, skillsApi, type Skill, type SkillSource } from '../ipc';

export interface SkillsState {
  skills: Skill[];
  loading: boolean;
  busy: boolean;
  error: string | null;
  sources: SkillSource[];

  load(): Promise<void>;
  clearError(): void;
}

export const skillsStore = create<SkillsState>()((set) => ({
  skills: [],
  loading: false,
  busy: false,
  error: null,
  sources: [],

  async load() {
    if (!isDesktop) return;
    set({ loading: true });
    try {
      set({ skills: await skillsApi.list(), error: null });
    } catch (reason) {
      set({ error: errorText(reason, fallbackText.workspace) });
    } finally {
      set({ loading: false });
    }
  },

  clearError() {
    set({ error: null });
  },
}));
