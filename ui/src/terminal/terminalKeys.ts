// Which Ctrl keys the emulator gets: Ctrl+C copies while there is a selection (and always with
// Shift) instead of interrupting the shell; Ctrl+V is left to the webview's own paste.

// 'emulator': the emulator handles the key; 'copy': copy the selection; 'paste': the webview
// pastes, and the emulator receives the pasted text as input.
export type KeyAction = 'emulator' | 'copy' | 'paste';

type KeyFacts = Pick<KeyboardEvent, 'type' | 'key' | 'ctrlKey' | 'altKey' | 'shiftKey'>;

export function keyAction(event: KeyFacts, hasSelection: boolean): KeyAction {
  if (event.type !== 'keydown' || !event.ctrlKey || event.altKey) return 'emulator';
  const key = event.key.toLowerCase();
  if (key === 'c') return event.shiftKey || hasSelection ? 'copy' : 'emulator';
  if (key === 'v') return 'paste';
  return 'emulator';
}
