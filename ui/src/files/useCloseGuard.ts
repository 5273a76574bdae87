// Keeps unsaved edits from being lost when the page is left or the window is closed: the page
// asks before it unloads, and in the desktop application a close request waits behind the
// unsaved-edits dialog.
import { useEffect } from 'react';
import { currentWindow, isDesktop, type Unlisten } from '../ipc';
import { filesStore, hasUnsavedEdits } from './filesStore';

export const closeFailedText = 'The window could not close. Try the window close button again.';
export const guardFailedText = 'Close protection could not start. Save your changes before closing the app.';

export interface CloseGuardOptions {
  // Stores the window's closing as the action waiting behind the unsaved-edits dialog.
  holdClose(close: () => void): void;
  showCloseError(text: string): void;
}

export function useCloseGuard({ holdClose, showCloseError }: CloseGuardOptions): void {
  useEffect(() => {
    const beforeUnload = (event: BeforeUnloadEvent) => {
      if (!hasUnsavedEdits(filesStore.getState())) return;
      event.preventDefault();
      event.returnValue = '';
    };
    window.addEventListener('beforeunload', beforeUnload);
    if (!isDesktop) return () => window.removeEventListener('beforeunload', beforeUnload);

    // Closing again raises a new request, which passes once nothing is unsaved.
    const close = () => {
      currentWindow.close().catch(() => showCloseError(closeFailedText));
    };
    let mounted = true;
    let stop: Unlisten | null = null;
    currentWindow
      .onCloseRequested((request) => {
        const state = filesStore.getState();
        if (!hasUnsavedEdits(state) && !state.saving) return;
        request.preventDefault();
        holdClose(close);
      })
      .then(
        (unlisten) => {
          if (mounted) stop = unlisten;
          else unlisten();
        },
        () => {
          if (mounted) showCloseError(guardFailedText);
        },
      );
    return () => {
      mounted = false;
      stop?.();
      window.removeEventListener('beforeunload', beforeUnload);
    };
  }, [holdClose, showCloseError]);
}
