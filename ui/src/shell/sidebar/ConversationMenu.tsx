// The menu of one conversation row: rename, pin, move to another project, delete.
import * as Menu from '@radix-ui/react-dropdown-menu';
import { Check, ChevronRight, FolderInput, Pencil, Pin, PinOff, Trash2 } from 'lucide-react';
import { useCallback, useRef, useState, type KeyboardEvent, type PointerEvent } from 'react';
import type { Conversation, Project } from '../../ipc';
import { otherLabel } from './groups';

export interface RowActions {
  projects: Project[];
  // Each gets the element that opened the action, to take the focus back afterwards.
  rename(conversation: Conversation, opener: HTMLElement | null): void;
  remove(conversation: Conversation, opener: HTMLElement | null): void;
  pin(conversation: Conversation, pinned: boolean): void;
  move(conversation: Conversation, projectId: string | null): void;
}

// The menu button of a conversation's row, wherever the row is now; else the active row, else
// the "New conversation" button (after a deletion).
export function rowFocusTarget(conversationId: string, opener: HTMLElement | null): HTMLElement | null {
  if (opener?.isConnected) return opener;
  const escaped = CSS.escape(conversationId);
  return (
    document.querySelector<HTMLElement>(`.row-menu-button[data-conversation-id="${escaped}"]`) ??
    document.querySelector<HTMLElement>('.conversation-item[aria-current="page"]') ??
    document.querySelector<HTMLElement>('.sidebar-buttons .sidebar-button')
  );
}

// The keys that open a menu from its button.
const opensMenu = (key: string) => key === 'Enter' || key === ' ' || key === 'ArrowDown';

type MenuProps = { conversation: Conversation; disabled: boolean; actions: RowActions };

// A search can list a thousand rows: each row starts with a plain button whose dots are drawn by
// its style sheet, and the menu itself is made the first time the button is used, opening at once.
export function ConversationMenu(props: MenuProps) {
  const [opening, setOpening] = useState<'pointer' | 'keyboard' | null>(null);
  if (opening !== null) return <RowMenu {...props} openedByKeyboard={opening === 'keyboard'} />;
  const { conversation, disabled } = props;
  const onPointerDown = (event: PointerEvent) => {
    if (disabled || event.button !== 0 || event.ctrlKey) return;
    event.preventDefault();
    setOpening('pointer');
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (disabled || !opensMenu(event.key)) return;
    event.preventDefault();
    setOpening('keyboard');
  };
  return (
    <button
      type="button"
      className="row-menu-button"
      data-conversation-id={conversation.id}
      aria-label={`Options for ${conversation.title}`}
      aria-haspopup="menu"
      aria-expanded={false}
      title="Options"
      disabled={disabled}
      onPointerDown={onPointerDown}
      onKeyDown={onKeyDown}
    >
      <span className="row-menu-dots" aria-hidden />
    </button>
  );
}

function RowMenu({ conversation, disabled, actions, openedByKeyboard }: MenuProps & { openedByKeyboard: boolean }) {
  const trigger = useRef<HTMLButtonElement>(null);
  // Set when an entry opens a dialog, which then owns the focus instead of the menu's button.
  const handingOver = useRef(false);
  const [open, setOpen] = useState(true);

  // Opened from the keyboard (the first time, or again from its button), the first entry takes the
  // focus as soon as the menu is drawn, in the same task as the key that opened it, so that the keys pressed right after move through
  // the entries; the menu's own focusing comes a frame later and leaves a focused entry alone.
  const keyboardOpening = useRef(openedByKeyboard);
  const focusFirstEntry = useCallback((content: HTMLDivElement | null) => {
    if (!content || !keyboardOpening.current) return;
    keyboardOpening.current = false;
    content.querySelector<HTMLElement>('[role="menuitem"]')?.focus({ preventScroll: true });
  }, []);
  const place = conversation.projectId;

  const handOver = (open: (conversation: Conversation, opener: HTMLElement | null) => void) => () => {
    handingOver.current = true;
    open(conversation, trigger.current);
  };

  return (
    <Menu.Root modal={false} open={open} onOpenChange={setOpen}>
      <Menu.Trigger asChild disabled={disabled}>
        <button
          ref={trigger}
          type="button"
          className="row-menu-button"
          data-conversation-id={conversation.id}
          aria-label={`Options for ${conversation.title}`}
          title="Options"
          onKeyDown={(event) => {
            if (opensMenu(event.key)) keyboardOpening.current = true;
          }}
        >
          <span className="row-menu-dots" aria-hidden />
        </button>
      </Menu.Trigger>
      <Menu.Portal>
        <Menu.Content
          className="menu"
          align="start"
          sideOffset={4}
          ref={focusFirstEntry}
          onCloseAutoFocus={(event) => {
            if (handingOver.current) event.preventDefault();
            handingOver.current = false;
          }}
        >
          <Menu.Item className="menu-item" onSelect={handOver(actions.rename)}>
            <Pencil size={15} aria-hidden />
            Rename
          </Menu.Item>
          <Menu.Item className="menu-item" onSelect={() => actions.pin(conversation, !conversation.pinned)}>
            {conversation.pinned ? <PinOff size={15} aria-hidden /> : <Pin size={15} aria-hidden />}
            {conversation.pinned ? 'Unpin' : 'Pin'}
          </Menu.Item>
          <Menu.Sub>
            <Menu.SubTrigger className="menu-item">
              <FolderInput size={15} aria-hidden />
              Move to project
              <ChevronRight size={15} className="menu-item-end" aria-hidden />
            </Menu.SubTrigger>
            <Menu.Portal>
              <Menu.SubContent className="menu" sideOffset={4} alignOffset={-5}>
                {actions.projects.map((project) => (
                  <MoveEntry key={project.id} label={project.name} current={place === project.id} onSelect={() => actions.move(conversation, project.id)} />
                ))}
                <MoveEntry label={otherLabel} current={place === null} onSelect={() => actions.move(conversation, null)} />
              </Menu.SubContent>
            </Menu.Portal>
          </Menu.Sub>
          <Menu.Separator className="menu-separator" />
          <Menu.Item className="menu-item menu-item-danger" onSelect={handOver(actions.remove)}>
            <Trash2 size={15} aria-hidden />
            Delete
          </Menu.Item>
        </Menu.Content>
      </Menu.Portal>
    </Menu.Root>
  );
}

function MoveEntry({ label, current, onSelect }: { label: string; current: boolean; onSelect: () => void }) {
  return (
    <Menu.Item className="menu-item" disabled={current} onSelect={onSelect}>
      <span className="menu-project-name">{label}</span>
      {current && <Check size={15} className="menu-item-end" aria-hidden />}
    </Menu.Item>
  );
}
