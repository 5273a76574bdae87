// "Restart to update" in the status bar, while an update waits and no reply streams.
import { RefreshCw } from 'lucide-react';
import { chatStore } from '../chat/chatStore';
import { updateStore } from './updateStore';

export function UpdatePrompt() {
  const phase = updateStore((state) => state.phase);
  const streaming = chatStore((state) => state.sendingId !== null);
  if ((phase.kind !== 'ready' && phase.kind !== 'installing') || streaming) return null;
  return (
    <button type="button" className="update-prompt" disabled={phase.kind === 'installing'} onClick={() => void updateStore.getState().restart()}>
      <RefreshCw size={12} aria-hidden />
      Restart to update · {phase.update.version}
    </button>
  );
}
