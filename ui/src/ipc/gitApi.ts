import { invoke } from '../platform';
import type { DiffSide, DiffText, GitAction, GitStatus, PullRequest } from './records';

export const gitApi = {
  snapshot: (projectId: string) => invoke<GitStatus | null>('git_snapshot', { projectId }),
  diff: (projectId: string, path: string, side: DiffSide) => invoke<DiffText>('git_diff', { projectId, path, side }),
  run: (projectId: string, action: GitAction) => invoke<GitStatus | null>('git_run', { projectId, action }),
  pullRequest: (projectId: string, request: PullRequest) => invoke<string>('git_pull_request', { projectId, request }),
};
