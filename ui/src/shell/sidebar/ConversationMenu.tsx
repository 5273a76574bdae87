// The menu of one conversation row: rename, pin, move to another project, delete.
import * as Menu from '@radix-ui/react-dropdown-menu';
import { Check, ChevronRight, Ellipsis, FolderInput, Pencil, Pin, PinOff, Trash2 } from 'lucide-react';
import { useRef } from 'react';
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

export function ConversationMenu({ conversation, disabled, actions }: { conversation: Conversation; disabled: boolean; actions: RowActions }) {
  const trigger = useRef<HTMLButtonElement>(null);
  // Set when an entry opens a dialog, which then owns the focus instead of the menu's button.
  const handingOver = useRef(false);
  const place = conversation.projectId;

  const handOver = (open: (conversation: Conversation, opener: HTMLElement | null) => void) => () => {
    handingOver.current = true;
    open(conversation, trigger.current);
  };

  return (
    <Menu.Root modal={false}>
      <Menu.Trigger asChild disabled={disabled}>
        <button ref={trigger} type="button" className="row-menu-button" data-conversation-id={conversation.id} aria-label={`Options for ${conversation.title}`} title="Options">
          <Ellipsis size={15} aria-hidden />
        </button>
      </Menu.Trigger>
      <Menu.Portal>
        <Menu.Content
          className="menu"
          align="start"
          sideOffset={4}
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
