// One group of the sidebar: "Pinned", a project, or "Other chats", with its rows.
import { Folder, FolderOpen, Pin, Plus } from 'lucide-react';
import { memo, useEffect, useState } from 'react';
import { cn } from '../../controls';
import type { Conversation } from '../../ipc';
import type { RowActions } from './ConversationMenu';
import { ConversationRow } from './ConversationRow';
import { collapsedRows, type SidebarGroup } from './groups';

export interface ConversationGroupProps {
  group: SidebarGroup;
  activeId: string | null;
  searchActive: boolean;
  disabled: boolean;
  // Kept drawn but not shown while the list shows a status, so that the next answer only
  // changes the rows that differ.
  hidden: boolean;
  actions: RowActions;
  onSelect(conversation: Conversation): void;
  onCreate(projectId: string | null): void;
}

export const ConversationGroup = memo(function ConversationGroup({
  group,
  activeId,
  searchActive,
  disabled,
  hidden,
  actions,
  onSelect,
  onCreate,
}: ConversationGroupProps) {
  const [collapsed, setCollapsed] = useState(false);
  const [showAll, setShowAll] = useState(false);
  const pinned = group.key === 'pinned';
  const expanded = searchActive || !collapsed;
  const activeIndex = group.conversations.findIndex((conversation) => conversation.id === activeId);

  // The active conversation is always in view: its group opens, and shows all rows when it lies
  // past the first few.
  useEffect(() => {
    if (activeIndex < 0) return;
    setCollapsed(false);
    if (activeIndex >= collapsedRows) setShowAll(true);
  }, [activeId, activeIndex]);

  const everything = pinned || searchActive || showAll;
  const rows = everything ? group.conversations : group.conversations.slice(0, collapsedRows);
  const listId = `project-chats-${group.key}`;
  const HeadingIcon = pinned ? Pin : group.project ? (expanded ? FolderOpen : Folder) : null;

  return (
    <section className={cn('conversation-group', hidden && 'held')} aria-label={group.label} aria-hidden={hidden || undefined}>
      <div className="group-heading">
        <button
          type="button"
          className={cn('group-toggle', !expanded && 'collapsed')}
          aria-expanded={expanded}
          aria-controls={listId}
          title={group.project?.path ?? group.label}
          onClick={() => setCollapsed(expanded)}
        >
          {HeadingIcon && <HeadingIcon size={15} aria-hidden />}
          <span className="group-name">{group.label}</span>
        </button>
        {!pinned && (
          <button
            type="button"
            className="group-new"
            aria-label={`New conversation in ${group.label}`}
            title={`New conversation in ${group.label}`}
            disabled={disabled}
            onClick={() => {
              setCollapsed(false);
              onCreate(group.project?.id ?? null);
            }}
          >
            <Plus size={15} aria-hidden />
          </button>
        )}
      </div>
      <ul id={listId} className="group-rows" hidden={!expanded}>
        {rows.map((conversation) => (
          <ConversationRow
            key={conversation.id}
            conversation={conversation}
            active={conversation.id === activeId}
            disabled={disabled}
            actions={actions}
            onSelect={onSelect}
          />
        ))}
        {group.conversations.length === 0 && <li className="group-note">No chats</li>}
        {!searchActive && !pinned && group.conversations.length > collapsedRows && (
          <li>
            <button type="button" className="group-more" onClick={() => setShowAll(!showAll)}>
              {showAll ? 'Show less' : 'Show more'}
            </button>
          </li>
        )}
      </ul>
    </section>
  );
});
