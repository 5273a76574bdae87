// The terminal view: a strip of tabs, one emulator per tab under it, and the shells to open.
import * as Menu from '@radix-ui/react-dropdown-menu';
import { ChevronDown, Plus, SquareTerminal, X } from 'lucide-react';
import { useEffect, useRef, type WheelEvent } from 'react';
import { Button, cn } from '../controls';
import type { ShellId, ShellOption } from '../ipc';
import { workspaceStore } from '../workspace/workspaceStore';
import './TerminalPanel.css';
import { newTerminalProject, terminalStore, type TerminalTab } from './terminalStore';
import { tabFocusKeys } from './terminalKeys';
import { keysHintId, surfaceId, tabId, TerminalSurface } from './TerminalSurface';

const homeLabel = 'your home folder';

export function TerminalPanel({ visible }: { visible: boolean }) {
  const shells = terminalStore((state) => state.shells);
  const tabs = terminalStore((state) => state.tabs);
  const activeKey = terminalStore((state) => state.activeKey);
  const project = workspaceStore(newTerminalProject);
  const location = project?.name ?? homeLabel;
  const open = (shell: ShellId) => terminalStore.getState().open(shell, project);

  useEffect(() => {
    void terminalStore.getState().loadShells();
  }, []);

  return (
    <section className="terminal-panel" aria-label="Terminal">
      {tabs.length > 0 && (
        <div className="terminal-strip">
          <div className="terminal-tabs" role="tablist" aria-label="Terminals" onWheel={scrollSideways}>
            {tabs.map((tab) => (
              <Tab key={tab.key} tab={tab} selected={tab.key === activeKey} />
            ))}
          </div>
          {shells.length > 0 && <NewTerminalMenu shells={shells} location={location} open={open} />}
          <KeysHint />
        </div>
      )}
      {tabs.length > 0 ? (
        <div className="terminal-body">
          {tabs.map((tab) => (
            <TerminalSurface key={tab.key} tab={tab} active={visible && tab.key === activeKey} />
          ))}
        </div>
      ) : (
        <div className="terminal-empty">
          <SquareTerminal size={22} aria-hidden />
          <p className="terminal-empty-text">Open a terminal in {location}.</p>
          <div className="terminal-empty-buttons">
            {shells.map((shell) => (
              <Button key={shell.id} variant="outline" onClick={() => open(shell.id)}>
                {shell.name}
              </Button>
            ))}
          </div>
        </div>
      )}
    </section>
  );
}

// How the keyboard leaves a terminal, which otherwise keeps Tab for its shell; the emulators name
// it as their description.
function KeysHint() {
  const tabMovesFocus = terminalStore((state) => state.tabMovesFocus);
  const toggle = `${tabFocusKeys} toggles Tab focus`;
  return (
    <p id={keysHintId} className="terminal-keys-hint" data-on={tabMovesFocus} role="status">
      {tabMovesFocus ? `Tab moves focus · ${toggle}` : toggle}
    </p>
  );
}

// The strip has no scroll bar: a mouse wheel scrolls it sideways.
function scrollSideways(event: WheelEvent<HTMLDivElement>) {
  if (event.deltaX === 0) event.currentTarget.scrollLeft += event.deltaY;
}

function Tab({ tab, selected }: { tab: TerminalTab; selected: boolean }) {
  const box = useRef<HTMLDivElement>(null);
  // A new or chosen tab scrolls into sight when the strip overflows.
  useEffect(() => {
    if (selected) box.current?.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  }, [selected]);
  return (
    <div ref={box} className={cn('terminal-tab', tab.exited && 'exited')} data-active={selected} role="presentation">
      <button
        type="button"
        role="tab"
        id={tabId(tab.key)}
        className="terminal-tab-button"
        aria-selected={selected}
        aria-controls={surfaceId(tab.key)}
        onClick={() => terminalStore.getState().select(tab.key)}
      >
        <SquareTerminal size={13} aria-hidden />
        <span className="terminal-tab-title">{tab.title}</span>
      </button>
      <Button
        variant="ghost"
        size="icon"
        className="terminal-tab-close"
        aria-label={`Close ${tab.title}`}
        title="Close terminal"
        onClick={() => terminalStore.getState().close(tab.key)}
      >
        <X size={13} aria-hidden />
      </Button>
    </div>
  );
}

function NewTerminalMenu({ shells, location, open }: { shells: ShellOption[]; location: string; open(shell: ShellId): void }) {
  // Set when an entry opened a terminal, which then keeps the focus instead of the menu's button.
  const opened = useRef(false);
  return (
    <Menu.Root modal={false}>
      <Menu.Trigger asChild>
        <Button variant="ghost" size="icon" className="terminal-new" aria-label="New terminal" title="New terminal">
          <Plus size={14} aria-hidden />
          <ChevronDown size={11} aria-hidden />
        </Button>
      </Menu.Trigger>
      <Menu.Portal>
        <Menu.Content
          className="menu"
          align="start"
          sideOffset={6}
          onCloseAutoFocus={(event) => {
            if (opened.current) event.preventDefault();
            opened.current = false;
          }}
        >
          <Menu.Label className="menu-note">Opens in {location}</Menu.Label>
          {shells.map((shell) => (
            <Menu.Item
              key={shell.id}
              className="menu-item"
              onSelect={() => {
                opened.current = true;
                open(shell.id);
              }}
            >
              <SquareTerminal size={14} aria-hidden />
              {shell.name}
            </Menu.Item>
          ))}
        </Menu.Content>
      </Menu.Portal>
    </Menu.Root>
  );
}
