// The git view's words and the choices it derives from a snapshot.
import { isOpenableLink, type GitFileChange, type GitStatus, type Project } from '../ipc';
import type { GitWork } from './gitStore';

export const progressLabels: Record<GitWork, string> = {
  init: 'Setting up Git…',
  stage: 'Staging…',
  unstage: 'Unstaging…',
  discard: 'Discarding…',
  commit: 'Committing…',
  fetch: 'Fetching…',
  pull: 'Pulling…',
  push: 'Pushing…',
  switch: 'Switching branch…',
  createBranch: 'Creating branch…',
  addRemote: 'Connecting remote…',
  pullRequest: 'Creating pull request…',
};

// The branch list's entry that opens the new-branch form; no branch name can hold a NUL.
export const newBranchEntry = '\u0000new';

// Input limits.
export const nameLimit = 1024;
export const titleLimit = 256;
export const textLimit = 65536;
export const discardListLimit = 8;

const plural = (count: number, one: string, many: string) => `${count} ${count === 1 ? one : many}`;

// The project the view shows: the first saved one of the user's choice in the view, the active
// conversation's project and the files view's project; else the first saved project.
export function shownProject(projects: Project[], candidates: (string | null)[]): Project | null {
  for (const id of candidates) {
    const project = id === null ? undefined : projects.find((item) => item.id === id);
    if (project) return project;
  }
  return projects[0] ?? null;
}

// The branch list: the current branch first when it is no local branch (detached, unborn).
export function branchEntries(snapshot: GitStatus): string[] {
  return snapshot.branches.includes(snapshot.branch) ? snapshot.branches : [snapshot.branch, ...snapshot.branches];
}

export function commitLabel(staged: number, committing: boolean): string {
  if (committing) return 'Committing…';
  return staged === 0 ? 'Commit' : `Commit ${plural(staged, 'file', 'files')}`;
}

export function cleanText(ahead: number): string {
  return ahead > 0 ? `${plural(ahead, 'commit', 'commits')} ready to push.` : 'Your files match the latest commit.';
}

export function discardTitle(count: number): string {
  return `Discard changes to ${plural(count, 'file', 'files')}?`;
}

export function discardDescription(changes: GitFileChange[]): string {
  const sentences: string[] = [];
  if (changes.some((change) => change.unstaged !== 'untracked')) sentences.push('Tracked files go back to their last staged or committed version.');
  if (changes.some((change) => change.unstaged === 'untracked')) sentences.push('Untracked files are deleted.');
  if (changes.some((change) => change.staged !== null)) sentences.push('Staged changes stay.');
  sentences.push("This can't be undone.");
  return sentences.join(' ');
}

// A pull-request link is live only when it is an https address the host opens.
export function isLiveLink(link: string): boolean {
  return link.startsWith('https://') && isOpenableLink(link);
}
