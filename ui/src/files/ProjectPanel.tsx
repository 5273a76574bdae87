// The files view: one local project folder, browsed a folder at a time, with the open file in
// the code editor. Actions that would replace a document with unsaved edits ask first.
import { FolderOpen } from 'lucide-react';
import { useCallback, useState } from 'react';
import { Button } from '../controls';
import { isDesktop, type EntryKind } from '../ipc';
import { CreateEntryDialog } from './CreateEntryDialog';
import { EditorPane } from './EditorPane';
import { FileBrowser } from './FileBrowser';
import { filesStore, hasUnsavedEdits } from './filesStore';
import { UnsavedEditsDialog } from './UnsavedEditsDialog';
import { useCloseGuard } from './useCloseGuard';

export function ProjectPanel() {
  const project = filesStore((state) => state.project);
  const choosing = filesStore((state) => state.choosing);
  const busy = filesStore((state) => state.saving || state.choosing || state.reading || state.creating);
  const error = filesStore((state) => state.error);
  const notice = filesStore((state) => state.notice);

  const [pendingAction, setPendingAction] = useState<{ run: () => void } | null>(null);
  const [createKind, setCreateKind] = useState<EntryKind | null>(null);
  const [entryName, setEntryName] = useState('');
  const [closeError, setCloseError] = useState<string | null>(null);

  // The one gate for every action that would replace the open document.
  const gate = useCallback((run: () => void) => {
    if (hasUnsavedEdits(filesStore.getState())) setPendingAction({ run });
    else run();
  }, []);
  const holdClose = useCallback((run: () => void) => setPendingAction({ run }), []);
  useCloseGuard({ holdClose, showCloseError: setCloseError });

  const startCreate = (kind: EntryKind) => {
    setEntryName('');
    filesStore.setState({ error: null });
    setCreateKind(kind);
  };
  const store = () => filesStore.getState();
  const alert = error ?? closeError;

  return (
    <section className="files-view" aria-label="Project files">
      <div className="files-toolbar">
        <div className="files-title">
          <FolderOpen size={18} aria-hidden />
          <div className="files-title-text">
            <strong className="files-name" title={project?.path}>
              {project?.name ?? 'Project files'}
            </strong>
            <span className="files-path">{project?.path ?? 'Choose a local folder to browse and edit your code.'}</span>
          </div>
        </div>
        <Button variant="outline" disabled={!isDesktop || busy} onClick={() => gate(() => void store().choose())}>
          <FolderOpen size={15} aria-hidden />
          {choosing ? 'Opening…' : project ? 'Change folder' : 'Open folder'}
        </Button>
      </div>
      {alert && (
        <p className="files-notice files-alert" role="alert">
          {alert}
        </p>
      )}
      {notice && (
        <p className="files-notice" role="status">
          {notice}
        </p>
      )}
      {project === null ? (
        <div className="files-empty">
          <FolderOpen size={34} aria-hidden />
          <h2>Bring your project into view.</h2>
          <p>
            Open a folder to explore its files and edit your code.
            <br />
            Your changes are saved only when you choose Save.
          </p>
          <small>{isDesktop ? 'Files stay on this device.' : 'Open the desktop app to work with local files.'}</small>
        </div>
      ) : (
        <div className="files-panes">
          <FileBrowser
            busy={busy}
            openFile={(path) => gate(() => void store().open(path))}
            newFile={() => gate(() => startCreate('file'))}
            newFolder={() => startCreate('directory')}
          />
          <EditorPane busy={busy} reload={(path) => gate(() => void store().open(path))} />
        </div>
      )}
      <CreateEntryDialog kind={createKind} name={entryName} onNameChange={setEntryName} onClose={() => setCreateKind(null)} />
      <UnsavedEditsDialog pending={pendingAction?.run ?? null} onClose={() => setPendingAction(null)} />
    </section>
  );
}
