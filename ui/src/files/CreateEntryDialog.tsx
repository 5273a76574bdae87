// Creates a file or folder in the listed folder; a name the backend refuses keeps it open with
// the refusal.
import { useRef, type FormEvent } from 'react';
import { Button, DialogError, DialogFrame } from '../controls';
import type { EntryKind } from '../ipc';
import { filesStore } from './filesStore';

export interface CreateEntryDialogProps {
  kind: EntryKind | null;
  name: string;
  onNameChange(name: string): void;
  onClose(): void;
}

export function CreateEntryDialog({ kind, name, onNameChange, onClose }: CreateEntryDialogProps) {
  const creating = filesStore((state) => state.creating);
  const error = filesStore((state) => state.error);
  const directory = filesStore((state) => state.directory);
  const projectName = filesStore((state) => state.project?.name ?? '');
  const input = useRef<HTMLInputElement>(null);
  const trimmed = name.trim();

  const close = () => {
    if (!filesStore.getState().creating) onClose();
  };
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (kind === null || trimmed === '') return;
    if (await filesStore.getState().create(trimmed, kind)) onClose();
  };

  return (
    <DialogFrame
      open={kind !== null}
      onOpenChange={(open) => !open && close()}
      title={kind === 'directory' ? 'New folder' : 'New file'}
      closeLabel="Cancel creation"
      description={`Create in ${directory === '' ? projectName : directory}. Existing files are kept.`}
      onOpenAutoFocus={(event) => {
        event.preventDefault();
        input.current?.focus();
      }}
    >
      <form className="create-entry-form" onSubmit={(event) => void submit(event)}>
        <label className="field-label" htmlFor="new-entry-name">
          Name
        </label>
        <input
          ref={input}
          id="new-entry-name"
          maxLength={255}
          required
          autoComplete="off"
          spellCheck={false}
          disabled={creating}
          placeholder={kind === 'directory' ? 'components' : 'example.ts'}
          value={name}
          onChange={(event) => onNameChange(event.target.value)}
        />
        <DialogError text={error} />
        <div className="dialog-actions">
          <Button variant="ghost" disabled={creating} onClick={close}>
            Cancel
          </Button>
          <Button type="submit" disabled={creating || trimmed === ''}>
            {creating ? 'Creating…' : 'Create'}
          </Button>
        </div>
      </form>
    </DialogFrame>
  );
}
