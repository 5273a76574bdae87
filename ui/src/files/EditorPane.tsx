// The open document: its path, save state, Reload and Save, the code editor and the footer; or
// what to do when no file is open.
import { File, Save } from 'lucide-react';
import { lazy, Suspense, useMemo } from 'react';
import { Button } from '../controls';
import { EditorLoadBoundary } from './EditorLoadBoundary';
import { filesStore, hasUnsavedEdits, liveBytes } from './filesStore';
import { utf8Length } from '../text/utf8Length';

const CodeEditor = lazy(() => import('./CodeEditor'));

const byteCount = new Intl.NumberFormat();

export interface EditorPaneProps {
  busy: boolean;
  reload(path: string): void;
}

export function EditorPane({ busy, reload }: EditorPaneProps) {
  const projectId = filesStore((state) => state.project?.id ?? '');
  const document = filesStore((state) => state.document);
  const draft = filesStore((state) => state.draft);
  const reading = filesStore((state) => state.reading);
  const saving = filesStore((state) => state.saving);
  const readOnly = filesStore((state) => state.choosing || state.creating);
  const unsaved = filesStore(hasUnsavedEdits);

  if (document === null)
    return (
      <div className="editor-pane">
        <div className="files-empty files-empty-small">
          <File size={30} aria-hidden />
          <h2>{reading ? 'Opening file…' : 'Choose a file to start.'}</h2>
          <p>UTF-8 text files up to 1 MiB open in the editor.</p>
        </div>
      </div>
    );

  const key = `${projectId}:${document.path}`;
  return (
    <div className="editor-pane">
      <div className="editor-toolbar">
        <span className="editor-path" title={document.path}>
          {document.path}
        </span>
        <span className="editor-save-state" role="status">
          {saving ? 'Saving…' : unsaved ? 'Unsaved changes' : 'Saved'}
        </span>
        <Button variant="ghost" size="small" disabled={busy} onClick={() => reload(document.path)}>
          Reload
        </Button>
        <Button size="small" disabled={busy || !unsaved} onClick={() => void filesStore.getState().save()}>
          <Save size={14} aria-hidden />
          Save
        </Button>
      </div>
      {reading ? (
        <p className="files-editor-note" role="status">
          Opening file…
        </p>
      ) : (
        <EditorLoadBoundary key={key}>
          <Suspense
            fallback={
              <p className="files-editor-note" role="status">
                Loading code editor…
              </p>
            }
          >
            <CodeEditor key={key} projectId={projectId} path={document.path} value={draft} readOnly={readOnly} />
          </Suspense>
        </EditorLoadBoundary>
      )}
      <footer className="editor-footer">
        <ByteCount draft={draft} />
        <span>Ctrl+S to save · Ctrl+M toggles Tab focus</span>
      </footer>
    </div>
  );
}

// The draft's UTF-8 length; while the user types, the editor's count of its newer text.
function ByteCount({ draft }: { draft: string }) {
  const live = filesStore(liveBytes);
  const counted = useMemo(() => utf8Length(draft), [draft]);
  return <span>UTF-8 · {byteCount.format(live ?? counted)} bytes</span>;
}
