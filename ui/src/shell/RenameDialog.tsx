// Renames a conversation and, when another folder is chosen, moves it there.
import { useState, type FormEvent } from 'react';
import { Button, DialogError, DialogFrame } from '../controls';
import type { Conversation } from '../ipc';
import { workspaceStore } from '../workspace/workspaceStore';

export interface RenameDialogProps {
  conversation: Conversation;
  onClose(): void;
  returnFocus(): HTMLElement | null;
}

const maxTitle = 120;

export function RenameDialog({ conversation, onClose, returnFocus }: RenameDialogProps) {
  const projects = workspaceStore((state) => state.projects);
  const busy = workspaceStore((state) => state.busy);
  const error = workspaceStore((state) => state.error);
  const [title, setTitle] = useState(conversation.title);
  const [projectChoice, setProjectChoice] = useState(conversation.projectId ?? '');

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const store = workspaceStore.getState();
    if (store.busy || title.trim() === '') return;
    await store.renameConversation(conversation.id, title);
    if (workspaceStore.getState().error !== null) return;
    if (projectChoice !== (conversation.projectId ?? '')) {
      await workspaceStore.getState().moveConversation(conversation.id, projectChoice === '' ? null : projectChoice);
      if (workspaceStore.getState().error !== null) return;
    }
    onClose();
  };

  return (
    <DialogFrame
      open
      onOpenChange={(open) => !open && onClose()}
      title="Rename conversation"
      closeLabel="Close rename dialog"
      description="Give this conversation a name you can find later."
      returnFocus={returnFocus}
    >
      <form className="rename-form" onSubmit={(event) => void submit(event)}>
        <label htmlFor="conversation-title">Name</label>
        <input id="conversation-title" required maxLength={maxTitle} value={title} onChange={(event) => setTitle(event.target.value)} />
        <label htmlFor="conversation-project">Project folder</label>
        <select id="conversation-project" value={projectChoice} onChange={(event) => setProjectChoice(event.target.value)}>
          <option value="">Other chats</option>
          {projects.map((project) => (
            <option key={project.id} value={project.id}>
              {project.name} — {project.path}
            </option>
          ))}
        </select>
        <div className="dialog-actions">
          <Button variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button type="submit" disabled={busy || title.trim() === ''}>
            {busy ? 'Saving…' : 'Save changes'}
          </Button>
        </div>
        <DialogError text={error} />
      </form>
    </DialogFrame>
  );
}
