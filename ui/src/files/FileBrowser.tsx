// The listed folder: up and refresh, new file and folder, and one row per entry.
import { ArrowLeft, File, FilePlus, Folder, FolderPlus, RefreshCw } from 'lucide-react';
import { Button, cn } from '../controls';
import type { ProjectEntry } from '../ipc';
import { filesStore } from './filesStore';

export interface FileBrowserProps {
  busy: boolean;
  openFile(path: string): void;
  newFile(): void;
  newFolder(): void;
}

// The folder above a project path; the project folder for a top-level one.
export function parentOf(path: string): string {
  const slash = path.lastIndexOf('/');
  return slash < 0 ? '' : path.slice(0, slash);
}

export function FileBrowser({ busy, openFile, newFile, newFolder }: FileBrowserProps) {
  const project = filesStore((state) => state.project);
  const directory = filesStore((state) => state.directory);
  const entries = filesStore((state) => state.entries);
  const listing = filesStore((state) => state.listing);
  const choosing = filesStore((state) => state.choosing);
  const creating = filesStore((state) => state.creating);
  const openPath = filesStore((state) => state.document?.path ?? null);
  if (project === null) return null;

  const navigationLocked = listing || choosing || creating;
  const list = (path: string) => void filesStore.getState().list(path);
  const press = (entry: ProjectEntry) => (entry.kind === 'directory' ? list(entry.path) : openFile(entry.path));

  return (
    <section className="file-browser" aria-label="File browser">
      <div className="file-browser-folder">
        <Button
          variant="ghost"
          size="icon"
          aria-label="Parent folder"
          title="Parent folder"
          disabled={directory === '' || navigationLocked}
          onClick={() => list(parentOf(directory))}
        >
          <ArrowLeft size={15} aria-hidden />
        </Button>
        <span className="file-browser-location" title={directory === '' ? project.path : directory}>
          {directory === '' ? project.name : directory}
        </span>
        <Button variant="ghost" size="icon" aria-label="Refresh files" title="Refresh files" disabled={navigationLocked} onClick={() => list(directory)}>
          <RefreshCw size={14} aria-hidden />
        </Button>
      </div>
      <div className="file-browser-create">
        <Button variant="ghost" size="small" disabled={busy || listing} onClick={newFile}>
          <FilePlus size={13} aria-hidden />
          New file
        </Button>
        <Button variant="ghost" size="small" disabled={busy || listing} onClick={newFolder}>
          <FolderPlus size={13} aria-hidden />
          New folder
        </Button>
      </div>
      <div className="file-list">
        {listing ? (
          <p className="file-list-note" role="status">
            Loading files…
          </p>
        ) : entries.length === 0 ? (
          <p className="file-list-note">This folder is empty.</p>
        ) : (
          <ul aria-label="Files in current folder">
            {entries.map((entry) => {
              const unsupported = entry.kind === 'unsupported';
              const selected = entry.path === openPath;
              const Icon = entry.kind === 'directory' ? Folder : File;
              return (
                <li key={entry.path}>
                  <button
                    type="button"
                    className={cn('file-row', selected && 'selected')}
                    aria-current={selected ? 'true' : undefined}
                    title={unsupported ? `${entry.name} — linked or unsupported file` : entry.name}
                    disabled={busy || unsupported}
                    onClick={() => press(entry)}
                  >
                    <Icon size={15} aria-hidden />
                    <span className="file-row-name">{entry.name}</span>
                    {unsupported && <span className="file-row-note">Unavailable</span>}
                  </button>
                </li>
              );
            })}
          </ul>
        )}
      </div>
    </section>
  );
}
