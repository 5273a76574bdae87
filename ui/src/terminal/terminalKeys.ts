// Which keys the emulator gets: Ctrl+C copies while there is a selection (and always with Shift)
// instead of interrupting the shell; Ctrl+V is left to the webview's own paste; Ctrl+Shift+M
// switches Tab between the shell and moving the focus, as Ctrl+M does in the code editor (Ctrl+M
// itself is Enter to a shell, and no shell tells Ctrl+Shift+M from it).

// 'emulator': the emulator handles the key; 'copy': copy the selection; 'paste': the webview
// pastes, and the emulator receives the pasted text as input; 'toggleTabFocus': switch what Tab
// does; 'moveFocus': the webview moves the focus, as Tab does elsewhere; 'withhold': nothing.
export type KeyAction = 'emulator' | 'copy' | 'paste' | 'toggleTabFocus' | 'moveFocus' | 'withhold';

type KeyFacts = Pick<KeyboardEvent, 'type' | 'key' | 'keyCode' | 'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey' | 'repeat'>;

// WebKitGTK names Shift+Tab (the left tab key of X) "Unidentified", with Tab's key code.
const isTab = (event: KeyFacts) => event.key === 'Tab' || event.keyCode === 9;

export const tabFocusKeys = 'Ctrl+Shift+M';

export function keyAction(event: KeyFacts, hasSelection: boolean, tabMovesFocus = false): KeyAction {
  if (event.type !== 'keydown' || event.altKey) return 'emulator';
  if (isTab(event)) return tabMovesFocus && !event.ctrlKey && !event.metaKey ? 'moveFocus' : 'emulator';
  if (!event.ctrlKey) return 'emulator';
  const key = event.key.toLowerCase();
  if (key === 'c') return event.shiftKey || hasSelection ? 'copy' : 'emulator';
  if (key === 'v') return 'paste';
  // A held key switches once.
  if (key === 'm' && event.shiftKey) return event.repeat ? 'withhold' : 'toggleTabFocus';
  return 'emulator';
}
