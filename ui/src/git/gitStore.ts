// The repository state of one project, and the branch shown in the status bar. Answers are
// applied only while their counter has not moved since the request.
import { create } from 'zustand';
import { gitApi } from '../ipc';

export interface BranchShown {
  projectId: string;
  name: string | null;
}

export interface GitState {
  branch: BranchShown | null;
  loadBranch(projectId: string | null): Promise<void>;
}

let branchCounter = 0;

export const gitStore = create<GitState>()((set, get) => ({
  branch: null,

  async loadBranch(projectId) {
    const load = ++branchCounter;
    if (projectId === null) {
      set({ branch: null });
      return;
    }
    if (get().branch?.projectId !== projectId) set({ branch: { projectId, name: null } });
    try {
      const snapshot = await gitApi.snapshot(projectId);
      if (load === branchCounter) set({ branch: { projectId, name: snapshot?.branch ?? null } });
    } catch {
      if (load === branchCounter) set({ branch: { projectId, name: null } });
    }
  },
}));
