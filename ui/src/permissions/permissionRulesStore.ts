// The commands the assistant may run without asking, as the settings show them. Each showing
// reads them afresh; answers that arrive after their showing ended are dropped.
import { create } from 'zustand';
import { chatApi, isDesktop, type PermissionRule } from '../ipc';

export interface PermissionRulesState {
  rules: PermissionRule[];
  error: string | null;

  // Starts a showing: the rules are read again.
  load(): Promise<void>;
  remove(rule: PermissionRule): Promise<void>;
  // Ends the showing.
  forget(): void;
}

const sameRule = (a: PermissionRule, b: PermissionRule) => a.projectId === b.projectId && a.tool === b.tool && a.pattern === b.pattern;

// Numbers the showings.
let showing = 0;

export const permissionRulesStore = create<PermissionRulesState>()((set, get) => ({
  rules: [],
  error: null,

  async load() {
    get().forget();
    const current = showing;
    if (!isDesktop) return;
    try {
      const rules = await chatApi.permissionRules();
      if (current === showing) set({ rules });
    } catch {
      if (current === showing) set({ error: 'Could not load your permissions.' });
    }
  },

  async remove(rule) {
    const current = showing;
    try {
      await chatApi.deletePermissionRule(rule);
      if (current === showing) set((state) => ({ rules: state.rules.filter((item) => !sameRule(item, rule)) }));
    } catch {
      if (current === showing) set({ error: 'Could not remove this permission. Try again.' });
    }
  },

  forget() {
    showing += 1;
    set({ rules: [], error: null });
  },
}));
