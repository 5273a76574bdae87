// The status bar's branch: that of the active conversation's project.
import { selectActiveProjectId } from '../workspace/selectors';
import { workspaceStore } from '../workspace/workspaceStore';
import { gitStore } from './gitStore';

export function loadActiveBranch(): void {
  void gitStore.getState().loadBranch(selectActiveProjectId(workspaceStore.getState()));
}
