// The repository state of one project, and the branch shown in the status bar. Answers are
// applied only while their counter has not moved since the request.
import { create } from 'zustand';
import {
  errorText,
  fallbackText,
  gitApi,
  openInBrowser,
  runGuarded,
  type DiffSide,
  type DiffText,
  type GitAction,
  type GitStatus,
  type PullRequest,
} from '../ipc';

export interface BranchShown {
  projectId: string;
  name: string | null;
}

// The change whose diff is shown.
export interface GitSelection {
  path: string;
  side: DiffSide;
}

// What is in progress: an action's kind, or creating a pull request.
export type GitWork = GitAction['kind'] | 'pullRequest';

export interface GitState {
  projectId: string | null;
  snapshot: GitStatus | null;
  notRepository: boolean;
  selected: GitSelection | null;
  diff: DiffText | null;
  loading: boolean;
  reading: boolean;
  working: GitWork | null;
  error: string | null;
  pullRequest: string | null;
  branch: BranchShown | null;

  loadBranch(projectId: string | null): Promise<void>;
  refresh(projectId: string): Promise<void>;
  select(path: string, side: DiffSide): Promise<void>;
  run(action: GitAction): Promise<boolean>;
  createPullRequest(request: PullRequest): Promise<boolean>;
  // Opens the created pull request's link in the system browser.
  openPullRequest(): Promise<void>;
}

const failure = (reason: unknown) => errorText(reason, fallbackText.git);

// Snapshot reads (refresh, run), diff reads (refresh, select, every applied snapshot) and
// status-bar branch loads.
let snapshotCounter = 0;
let selectionCounter = 0;
let branchCounter = 0;

export const gitStore = create<GitState>()((set, get) => {
  // Shows a new snapshot of the store's project; the earlier selection's diff is read again
  // while that path still has a change on that side.
  function apply(snapshot: GitStatus | null, earlier: GitSelection | null) {
    selectionCounter += 1;
    const { branch, projectId } = get();
    set({
      snapshot,
      notRepository: snapshot === null,
      selected: null,
      diff: null,
      reading: false,
      ...(branch !== null && branch.projectId === projectId ? { branch: { projectId, name: snapshot?.branch ?? null } } : {}),
    });
    if (snapshot === null || earlier === null) return;
    const still = snapshot.changes.some((change) => change.path === earlier.path && change[earlier.side] !== null);
    if (still) void get().select(earlier.path, earlier.side);
  }

  return {
    projectId: null,
    snapshot: null,
    notRepository: false,
    selected: null,
    diff: null,
    loading: false,
    reading: false,
    working: null,
    error: null,
    pullRequest: null,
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

    async refresh(projectId) {
      const read = ++snapshotCounter;
      selectionCounter += 1;
      const same = get().projectId === projectId;
      const kept = same ? get().selected : null;
      set({
        projectId,
        pullRequest: same ? get().pullRequest : null,
        snapshot: null,
        notRepository: false,
        selected: null,
        diff: null,
        reading: false,
        error: null,
        loading: true,
      });
      try {
        const snapshot = await gitApi.snapshot(projectId);
        if (read === snapshotCounter) apply(snapshot, kept);
      } catch (reason) {
        if (read === snapshotCounter) set({ error: failure(reason) });
      }
      if (read === snapshotCounter) set({ loading: false });
    },

    async select(path, side) {
      const { projectId } = get();
      if (projectId === null) return;
      const read = ++selectionCounter;
      set({ selected: { path, side }, diff: null, error: null, reading: true });
      try {
        const diff = await gitApi.diff(projectId, path, side);
        if (read === selectionCounter && get().projectId === projectId) set({ diff });
      } catch (reason) {
        if (read === selectionCounter) set({ error: failure(reason) });
      }
      if (read === selectionCounter) set({ reading: false });
    },

    async run(action) {
      const { projectId, working, loading } = get();
      if (projectId === null || working !== null || loading) return false;
      const read = ++snapshotCounter;
      const current = () => read === snapshotCounter;
      return runGuarded(set, { running: { working: action.kind }, done: { working: null }, fallback: fallbackText.git, current }, async () => {
        const snapshot = await gitApi.run(projectId, action);
        if (!current()) return false;
        apply(snapshot, get().selected);
      });
    },

    async createPullRequest(request) {
      const { projectId, working, loading } = get();
      if (projectId === null || working !== null || loading) return false;
      const current = () => get().projectId === projectId;
      const running = { working: 'pullRequest', pullRequest: null } as const;
      return runGuarded(set, { running, done: { working: null }, fallback: fallbackText.git, current }, async () => {
        const link = await gitApi.pullRequest(projectId, request);
        if (current()) set({ pullRequest: link });
      });
    },

    async openPullRequest() {
      const link = get().pullRequest;
      if (link === null) return;
      try {
        await openInBrowser(link);
      } catch {
        set({ error: `Could not open your browser. Visit ${link}.` });
      }
    },
  };
});
