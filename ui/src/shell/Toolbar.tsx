// The main panel's top row: the current view's icon and title, and the view tabs.
import { Pencil } from 'lucide-react';
import { Button, cn } from '../controls';
import type { Conversation } from '../ipc';
import { viewInfo, views, type ViewId } from './views';

export interface ToolbarProps {
  view: ViewId;
  active: Conversation | null;
  showView(view: ViewId): void;
  rename(conversation: Conversation, opener: HTMLElement | null): void;
}

export function Toolbar({ view, active, showView, rename }: ToolbarProps) {
  const info = viewInfo(view);
  const Icon = info.icon;
  const title = view === 'chat' && active ? active.title : info.title;
  return (
    <header className="toolbar">
      <div className="toolbar-title">
        <Icon size={17} className="toolbar-icon" aria-hidden />
        <h1 title={title}>{title}</h1>
        {view === 'chat' && active && (
          <Button
            variant="ghost"
            size="icon"
            aria-label="Rename conversation"
            title="Rename conversation"
            onClick={(event) => rename(active, event.currentTarget)}
          >
            <Pencil size={15} aria-hidden />
          </Button>
        )}
      </div>
      <div className="view-tabs" role="group" aria-label="Workspace views">
        {views
          .filter((entry) => entry.tab !== null)
          .map((entry) => {
            const TabIcon = entry.icon;
            const pressed = entry.id === view;
            return (
              <button
                key={entry.id}
                type="button"
                className={cn('view-tab', pressed && 'pressed')}
                aria-pressed={pressed}
                aria-label={entry.tab!}
                title={entry.tab!}
                onClick={() => showView(entry.id)}
              >
                <TabIcon size={14} aria-hidden />
                <span className="view-tab-label">{entry.tab}</span>
              </button>
            );
          })}
      </div>
    </header>
  );
}
