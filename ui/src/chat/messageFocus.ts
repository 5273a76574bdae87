// Sends the keyboard back to the message field after an action that takes it elsewhere (a new or
// chosen conversation, an answered question, Stop). The field takes the focus as soon as it can be
// typed in, unless the user has put the focus somewhere else meanwhile.
import { create } from 'zustand';

interface MessageFocusState {
  // Bumped by every request.
  request: number;
  // The element that had the focus when the latest request was made.
  from: Element | null;
}

export const messageFocusStore = create<MessageFocusState>()(() => ({ request: 0, from: null }));

export function focusMessageField(): void {
  messageFocusStore.setState((state) => ({ request: state.request + 1, from: document.activeElement }));
}

// Nothing holds the focus: the element that had it was removed or disabled.
export function focusLost(): boolean {
  const active = document.activeElement;
  return active === null || active === document.body || active === document.documentElement;
}
