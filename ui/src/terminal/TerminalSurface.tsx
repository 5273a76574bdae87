// One tab's emulator. It stays mounted while its tab is not selected or the view is hidden, so
// its shell keeps running and writing.
import { useEffect, useRef } from 'react';
import { workspaceStore } from '../workspace/workspaceStore';
import { Emulator } from './emulator';
import { terminalStore, type TerminalTab } from './terminalStore';
import { terminalTheme } from './terminalTheme';

export const surfaceId = (key: string) => `${key}-surface`;
export const tabId = (key: string) => `${key}-tab`;
// The text in the strip that tells how Tab leaves the terminal.
export const keysHintId = 'terminal-keys-hint';

export function TerminalSurface({ tab, active }: { tab: TerminalTab; active: boolean }) {
  const element = useRef<HTMLDivElement>(null);
  const emulator = useRef<Emulator | null>(null);
  const theme = workspaceStore((state) => state.theme);

  // Once per tab: its shell, project and key never change.
  useEffect(() => {
    const created = new Emulator(element.current!, {
      shell: tab.shell,
      projectId: tab.projectId,
      theme: terminalTheme(workspaceStore.getState().theme),
      ended: () => terminalStore.getState().markExited(tab.key),
      describedBy: keysHintId,
      tabMovesFocus: () => terminalStore.getState().tabMovesFocus,
      toggleTabFocus: () => terminalStore.getState().toggleTabFocus(),
    });
    emulator.current = created;
    return () => {
      emulator.current = null;
      created.dispose();
    };
  }, [tab.key, tab.shell, tab.projectId]);

  useEffect(() => {
    if (active) emulator.current?.activate();
  }, [active]);

  useEffect(() => {
    emulator.current?.setTheme(terminalTheme(theme));
  }, [theme]);

  return <div ref={element} id={surfaceId(tab.key)} className="terminal-surface" role="tabpanel" aria-labelledby={tabId(tab.key)} hidden={!active} />;
}
