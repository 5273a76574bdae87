// Follows the changes the backend announces: each one reloads the workspace, then runs `then`.
import { listen } from '../ipc';
import { workspaceStore } from './workspaceStore';

// Answers the function that stops following; stopped before the subscription is confirmed, it
// ends the subscription as soon as the confirmation arrives. A failure to subscribe is ignored.
export function watchWorkspace(then: () => void): () => void {
  let stopped = false;
  let unlisten: (() => void) | null = null;
  listen('workspace-changed', () => {
    void workspaceStore.getState().refresh().then(then);
  }).then(
    (stop) => {
      if (stopped) stop();
      else unlisten = stop;
    },
    () => {},
  );
  return () => {
    stopped = true;
    unlisten?.();
  };
}
