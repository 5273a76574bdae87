// Where the focus goes when a dialog closes: the given element if it is still there, else the
// element that had the focus when the dialog opened (our dialogs have no trigger of their own, so
// the dialog library would leave the focus on the page's body).
import { useLayoutEffect, useRef } from 'react';

export function useFocusReturn(open: boolean, target?: () => HTMLElement | null): (event: Event) => void {
  const before = useRef<HTMLElement | null>(null);
  useLayoutEffect(() => {
    if (open) before.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  }, [open]);
  return (event) => {
    const element = [target?.(), before.current].find((candidate) => candidate?.isConnected);
    if (!element) return;
    event.preventDefault();
    element.focus();
  };
}
