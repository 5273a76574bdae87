import { cn } from './cn';

// A dialog's error text (an alert) while there is one; `className` adds the dialog's own class.
export function DialogError({ text, className }: { text: string | null; className?: string }) {
  if (!text) return null;
  return (
    <p className={cn('dialog-error', className)} role="alert">
      {text}
    </p>
  );
}
