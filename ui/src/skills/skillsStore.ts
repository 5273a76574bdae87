// Every stored skill, and the import sources found on this computer.
import { create } from 'zustand';
import { errorText, fallbackText, flagGuard, isDesktop, runGuarded, skillsApi, type ScannedSkill, type Skill, type SkillInput, type SkillSource } from '../ipc';

export interface SkillsState {
  skills: Skill[];
  loading: boolean;
  busy: boolean;
  error: string | null;
  sources: SkillSource[];

  load(): Promise<void>;
  // Each change answers whether it succeeded; the list is reloaded after it.
  save(skill: SkillInput): Promise<boolean>;
  setAlwaysOn(id: string, on: boolean): Promise<boolean>;
  remove(id: string): Promise<boolean>;
  loadSources(): Promise<void>;
  // The scanned files, or null when a picking dialog was closed or the scan failed.
  scan(source: string): Promise<ScannedSkill[] | null>;
  importMany(drafts: SkillInput[]): Promise<boolean>;
  // The fields of a pasted skill file, or null when the text cannot be read as one.
  parseText(text: string): Promise<SkillInput | null>;
  clearError(): void;
}

const failureText = (reason: unknown) => errorText(reason, fallbackText.workspace);

export const skillsStore = create<SkillsState>()((set, get) => {
  // One change at a time: the command, then the fresh list.
  async function change(command: () => Promise<unknown>): Promise<boolean> {
    if (get().busy) return false;
    return runGuarded(set, flagGuard('busy', fallbackText.workspace), async () => {
      await command();
      set({ skills: await skillsApi.list() });
    });
  }

  return {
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
        set({ error: failureText(reason) });
      } finally {
        set({ loading: false });
      }
    },

    save: (skill) => change(() => skillsApi.save(skill)),
    setAlwaysOn: (id, on) => change(() => skillsApi.setAlwaysOn(id, on)),
    remove: (id) => change(() => skillsApi.remove(id)),
    importMany: (drafts) => change(() => skillsApi.importMany(drafts)),

    async loadSources() {
      if (!isDesktop) return;
      try {
        set({ sources: await skillsApi.sources() });
      } catch {
        set({ sources: [] });
      }
    },

    async scan(source) {
      set({ error: null });
      try {
        return await skillsApi.scan(source);
      } catch (reason) {
        set({ error: failureText(reason) });
        return null;
      }
    },

    async parseText(text) {
      try {
        return await skillsApi.parseText(text);
      } catch {
        return null;
      }
    },

    clearError() {
      set({ error: null });
    },
  };
});
