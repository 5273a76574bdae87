export { Button, buttonVariants, type ButtonProps } from './Button';
export { ConfirmDialog, type ConfirmDialogProps } from './ConfirmDialog';
export { DialogError } from './DialogError';
export { DialogFrame, type DialogFrameProps } from './DialogFrame';
export { ErrorBar, type ErrorBarProps } from './ErrorBar';
export { VisuallyHidden } from './VisuallyHidden';
export { cn } from './cn';
export { ErrorBoundary, type ErrorBoundaryProps } from './ErrorBoundary';
