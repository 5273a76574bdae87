// A modal confirmation with role "alertdialog": "Cancel" takes the focus when it opens; closing it
// any other way (Escape, a click outside) cancels.
import * as AlertDialog from '@radix-ui/react-alert-dialog';
import type { ReactNode } from 'react';
import { Button } from './Button';
import { useFocusReturn } from './focusBack';

export interface ConfirmDialogProps {
  open: boolean;
  title: ReactNode;
  description: ReactNode;
  confirmLabel: string;
  busy: boolean;
  onConfirm: () => void;
  onCancel: () => void;
  // Where the focus goes when the dialog closes, when not back to what had it before.
  returnFocus?: () => HTMLElement | null;
  children?: ReactNode;
}

export function ConfirmDialog({ open, title, description, confirmLabel, busy, onConfirm, onCancel, returnFocus, children }: ConfirmDialogProps) {
  const focusReturn = useFocusReturn(open, returnFocus);
  return (
    <AlertDialog.Root open={open} onOpenChange={(next) => !next && onCancel()}>
      <AlertDialog.Portal>
        <AlertDialog.Overlay className="dialog-overlay" onClick={onCancel} />
        <AlertDialog.Content className="dialog confirm-dialog" onCloseAutoFocus={focusReturn}>
          <AlertDialog.Title className="dialog-title">{title}</AlertDialog.Title>
          <AlertDialog.Description className="dialog-description">{description}</AlertDialog.Description>
          {children}
          <div className="dialog-actions">
            <AlertDialog.Cancel asChild>
              <Button variant="ghost">Cancel</Button>
            </AlertDialog.Cancel>
            {/* A plain button: the dialog stays open until the caller closes it. */}
            <Button variant="danger" disabled={busy} onClick={onConfirm}>
              {busy ? 'Working…' : confirmLabel}
            </Button>
          </div>
        </AlertDialog.Content>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  );
}
