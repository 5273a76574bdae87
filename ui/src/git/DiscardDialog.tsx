// Asks before unstaged changes are thrown away, naming the first few files.
import { ConfirmDialog } from '../controls';
import type { GitFileChange } from '../ipc';
import { discardDescription, discardListLimit, discardTitle } from './gitText';

export interface DiscardDialogProps {
  changes: GitFileChange[] | null;
  busy: boolean;
  confirm(changes: GitFileChange[]): void;
  cancel(): void;
  returnFocus(): HTMLElement | null;
}

export function DiscardDialog({ changes, busy, confirm, cancel, returnFocus }: DiscardDialogProps) {
  const shown = changes ?? [];
  const listed = shown.slice(0, discardListLimit);
  const more = shown.length - listed.length;
  return (
    <ConfirmDialog
      open={changes !== null}
      title={discardTitle(shown.length)}
      description={discardDescription(shown)}
      confirmLabel="Discard"
      busy={busy}
      onConfirm={() => changes && confirm(changes)}
      onCancel={cancel}
      returnFocus={returnFocus}
    >
      <ul className="git-discard-list">
        {listed.map((change) => (
          <li key={change.path} title={change.path}>
            {change.path}
          </li>
        ))}
        {more > 0 && <li className="git-discard-more">and {more} more</li>}
      </ul>
    </ConfirmDialog>
  );
}
