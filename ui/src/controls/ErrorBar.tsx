// An error shown as a bar (an alert) while there is one: its text, any actions given, and a button
// that dismisses it. The bar and its text take the classes of the view that shows it.
import { X } from 'lucide-react';
import type { ReactNode } from 'react';
import { Button } from './Button';

export interface ErrorBarProps {
  text: string | null;
  className: string;
  textClassName: string;
  // The dismiss button's accessible name and tooltip.
  dismissLabel: string;
  onDismiss(): void;
  // Actions placed between the text and the dismiss button.
  children?: ReactNode;
}

export function ErrorBar({ text, className, textClassName, dismissLabel, onDismiss, children }: ErrorBarProps) {
  if (!text) return null;
  return (
    <div className={className} role="alert">
      <span className={textClassName}>{text}</span>
      {children}
      <Button variant="ghost" size="icon" aria-label={dismissLabel} title={dismissLabel} onClick={onDismiss}>
        <X size={15} aria-hidden />
      </Button>
    </div>
  );
}
