// A modal dialog: the overlay, the centred content with its heading row, close button and
// description. Focus moves into the dialog when it opens and back when it closes.
import * as Dialog from '@radix-ui/react-dialog';
import { X } from 'lucide-react';
import type { ReactNode } from 'react';
import { Button } from './Button';
import { cn } from './cn';
import { useFocusReturn } from './focusBack';

export interface DialogFrameProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: ReactNode;
  description?: ReactNode;
  // The accessible name of the close button, such as "Close settings".
  closeLabel: string;
  className?: string;
  children?: ReactNode;
  onOpenAutoFocus?: (event: Event) => void;
  // Where the focus goes when the dialog closes, when not back to what had it before.
  returnFocus?: () => HTMLElement | null;
}

export function DialogFrame({ open, onOpenChange, title, description, closeLabel, className, children, onOpenAutoFocus, returnFocus }: DialogFrameProps) {
  const focusReturn = useFocusReturn(open, returnFocus);
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content
          className={cn('dialog', className)}
          onOpenAutoFocus={onOpenAutoFocus}
          onCloseAutoFocus={focusReturn}
          {...(description ? {} : { 'aria-describedby': undefined })}
        >
          <div className="dialog-heading">
            <Dialog.Title className="dialog-title">{title}</Dialog.Title>
            <Dialog.Close asChild>
              <Button variant="ghost" size="icon" aria-label={closeLabel} title={closeLabel}>
                <X size={16} aria-hidden />
              </Button>
            </Dialog.Close>
          </div>
          {description && <Dialog.Description className="dialog-description">{description}</Dialog.Description>}
          {children}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
