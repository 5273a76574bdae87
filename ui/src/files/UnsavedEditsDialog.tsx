// "Keep your changes?": asked before an action would replace a document with unsaved edits. The
// action runs after the edits are discarded or saved; a failed save keeps the dialog open.
import { Button, DialogError, DialogFrame } from '../controls';
import { filesStore, hasUnsavedEdits } from './filesStore';

export interface UnsavedEditsDialogProps {
  // The action waiting behind the dialog; the dialog is open while there is one.
  pending: (() => void) | null;
  onClose(): void;
}

export function UnsavedEditsDialog({ pending, onClose }: UnsavedEditsDialogProps) {
  const saving = filesStore((state) => state.saving);
  const error = filesStore((state) => state.error);
  const path = filesStore((state) => state.document?.path ?? '');

  const cancel = () => {
    if (!filesStore.getState().saving) onClose();
  };
  const proceed = () => {
    onClose();
    pending?.();
  };
  const discard = () => {
    filesStore.getState().discard();
    proceed();
  };
  const saveFirst = async () => {
    const saved = await filesStore.getState().save();
    if (saved && !hasUnsavedEdits(filesStore.getState())) proceed();
  };

  return (
    <DialogFrame
      open={pending !== null}
      onOpenChange={(open) => !open && cancel()}
      title="Keep your changes?"
      closeLabel="Cancel file switch"
      description={`You have unsaved edits in ${path}. Save them before continuing, or discard the edits.`}
      className="unsaved-dialog"
    >
      <div className="dialog-actions">
        <Button variant="ghost" disabled={saving} onClick={cancel}>
          Cancel
        </Button>
        <Button variant="outline" disabled={saving} onClick={discard}>
          Discard edits
        </Button>
        <Button disabled={saving} onClick={() => void saveFirst()}>
          Save and continue
        </Button>
      </div>
      <DialogError text={error} />
    </DialogFrame>
  );
}
