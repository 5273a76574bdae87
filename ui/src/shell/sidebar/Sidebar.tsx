// The left column: brand, view buttons, conversation search, projects and their conversations,
// and the settings button.
import { ChevronRight, Plus, Search, Settings2, Sparkles, SquarePen } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Button, ConfirmDialog, cn } from '../../controls';
import { focusMessageField } from '../../chat/messageFocus';
import { isDesktop, type Conversation } from '../../ipc';
import { selectActiveProjectId } from '../../workspace/selectors';
import type { ViewId } from '../views';
import { workspaceStore } from '../../workspace/workspaceStore';
import { ConversationGroup } from './ConversationGroup';
import { rowFocusTarget, type RowActions } from './ConversationMenu';
import { sidebarGroups, type SidebarList } from './groups';

export interface SidebarProps {
  view: ViewId;
  showView(view: ViewId): void;
  rename(conversation: Conversation, opener: HTMLElement | null): void;
  openSettings(): void;
}

const maxSearch = 256;

export function Sidebar({ view, showView, rename, openSettings }: SidebarProps) {
  const conversations = workspaceStore((state) => state.conversations);
  const projects = workspaceStore((state) => state.projects);
  const activeId = workspaceStore((state) => state.activeId);
  const loading = workspaceStore((state) => state.loading);
  const busy = workspaceStore((state) => state.busy);
  const searching = workspaceStore((state) => state.searching);
  const searchError = workspaceStore((state) => state.searchError);
  const searchResults = workspaceStore((state) => state.searchResults);

  const [searchOpen, setSearchOpen] = useState(false);
  const [searchText, setSearchText] = useState('');
  const [deleting, setDeleting] = useState<Conversation | null>(null);
  const deleteFocus = useRef<(() => HTMLElement | null) | null>(null);
  const searchInput = useRef<HTMLInputElement>(null);
  const searchToggle = useRef<HTMLButtonElement>(null);

  // Every keystroke and every change of the list searches again; stale answers are dropped.
  useEffect(() => {
    void workspaceStore.getState().searchConversations(searchText);
  }, [searchText, conversations]);

  useEffect(() => {
    if (searchOpen) searchInput.current?.focus();
  }, [searchOpen]);

  const list = useMemo(() => sidebarGroups(conversations, projects, searchText, searchResults), [conversations, projects, searchText, searchResults]);
  const searchActive = searchText.trim() !== '';
  const status = loading ? 'loading' : searching ? 'searching' : searchError ? 'error' : null;
  // While a status stands in for the groups, the groups last shown stay drawn as they were,
  // hidden: the next answer then changes only the rows that differ instead of drawing all afresh.
  const drawn = useRef<{ list: SidebarList; searchActive: boolean }>({ list, searchActive });
  if (status === null) drawn.current = { list, searchActive };
  const disabled = !isDesktop || busy;
  const changesDisabled = !isDesktop || loading || busy;
  const shownActive = view === 'chat' ? activeId : null;
  const activeProject = selectActiveProjectId({ conversations, activeId });

  // The rows' callbacks keep their identity, so that unchanged rows are not drawn again.
  const actions = useMemo<RowActions>(
    () => ({
      projects,
      rename,
      remove(conversation, opener) {
        deleteFocus.current = () => rowFocusTarget(conversation.id, opener);
        setDeleting(conversation);
      },
      pin: (conversation, pinned) => void workspaceStore.getState().setPinned(conversation.id, pinned),
      move: (conversation, projectId) => void workspaceStore.getState().moveConversation(conversation.id, projectId),
    }),
    [projects, rename],
  );

  const select = useCallback(
    (conversation: Conversation) => {
      showView('chat');
      workspaceStore.getState().selectConversation(conversation.id);
      focusMessageField();
    },
    [showView],
  );

  const create = useCallback(
    (projectId: string | null) => {
      showView('chat');
      focusMessageField();
      void workspaceStore.getState().createConversation(projectId);
    },
    [showView],
  );

  const toggleSearch = () => {
    if (searchOpen) setSearchText('');
    setSearchOpen(!searchOpen);
  };

  const closeSearch = () => {
    setSearchText('');
    setSearchOpen(false);
    searchToggle.current?.focus();
  };

  return (
    <aside className="sidebar" aria-label="Workspace navigation">
      <div className="sidebar-heading">
        <a className="brand" href="#main" aria-label="Lumavell workspace">
          <span className="brand-name">lumavell</span>
          <span className="brand-short" aria-hidden>
            l.
          </span>
        </a>
        <Button
          ref={searchToggle}
          variant="ghost"
          size="icon"
          className="search-toggle"
          aria-label="Search conversations"
          title="Search conversations"
          aria-expanded={searchOpen}
          aria-controls="conversation-search"
          onClick={toggleSearch}
        >
          <Search size={16} aria-hidden />
        </Button>
      </div>

      <div className="sidebar-buttons" role="group" aria-label="Workspace views">
        <button
          type="button"
          className="sidebar-button"
          aria-label="New conversation"
          title="New conversation"
          disabled={changesDisabled}
          onClick={() => create(activeProject)}
        >
          <SquarePen size={16} aria-hidden />
          <span className="sidebar-button-label">New conversation</span>
        </button>
        <button
          type="button"
          className={cn('sidebar-button', view === 'skills' && 'pressed')}
          aria-label="Skills"
          title="Skills"
          aria-pressed={view === 'skills'}
          onClick={() => showView('skills')}
        >
          <Sparkles size={16} aria-hidden />
          <span className="sidebar-button-label">Skills</span>
        </button>
      </div>

      {searchOpen && (
        <div className="search-field" id="conversation-search">
          <Search size={14} aria-hidden />
          <input
            ref={searchInput}
            type="search"
            aria-label="Search conversations"
            placeholder="Search titles and messages"
            maxLength={maxSearch}
            value={searchText}
            onChange={(event) => setSearchText(event.target.value)}
            onKeyDown={(event) => {
              if (event.key !== 'Escape') return;
              event.preventDefault();
              closeSearch();
            }}
          />
        </div>
      )}

      <div className="projects-label">
        <span>Projects</span>
        <Button
          variant="ghost"
          size="icon"
          className="projects-add"
          aria-label="Add project folder"
          title="Add project folder"
          disabled={changesDisabled}
          onClick={() => void workspaceStore.getState().addProject()}
        >
          <Plus size={16} aria-hidden />
        </Button>
      </div>

      <nav className="conversation-list" aria-label="Conversations">
        {status === 'loading' ? (
          <p className="sidebar-status" role="status">
            Opening workspace…
          </p>
        ) : status === 'searching' ? (
          <p className="sidebar-status" role="status">
            Searching conversations…
          </p>
        ) : status === 'error' ? (
          <p className="sidebar-status sidebar-error" role="alert">
            {searchError}
          </p>
        ) : (
          !list.shown && (
            <p className="sidebar-status">{searchActive ? 'No conversations match your search.' : 'Add a project folder to keep its chats together.'}</p>
          )
        )}
        {drawn.current.list.shown &&
          drawn.current.list.groups.map((group) => (
            <ConversationGroup
              key={group.key}
              group={group}
              activeId={shownActive}
              searchActive={drawn.current.searchActive}
              disabled={disabled}
              hidden={status !== null}
              actions={actions}
              onSelect={select}
              onCreate={create}
            />
          ))}
      </nav>

      <div className="sidebar-bottom">
        <button type="button" className="settings-button" aria-label="Settings" title="Settings" onClick={openSettings}>
          <Settings2 size={16} aria-hidden />
          <span className="sidebar-button-label">Settings</span>
          <ChevronRight size={15} className="settings-chevron" aria-hidden />
        </button>
      </div>

      <ConfirmDialog
        open={deleting !== null}
        title="Delete this conversation?"
        description={`"${deleting?.title ?? ''}" and its messages will be removed from this device. This can't be undone.`}
        confirmLabel="Delete"
        busy={busy}
        returnFocus={() => deleteFocus.current?.() ?? null}
        onConfirm={() => {
          if (!deleting || workspaceStore.getState().busy) return;
          const target = deleting;
          void workspaceStore
            .getState()
            .deleteConversation(target.id)
            .finally(() => setDeleting(null));
        }}
        onCancel={() => setDeleting(null)}
      />
    </aside>
  );
}
