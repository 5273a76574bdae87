import { useEffect, useState } from 'react';
import { errorText, workspaceApi, type WorkspaceSnapshot } from './ipc';
import { isDesktop, listen } from './platform';

const fallbackError = 'Something went wrong. Please try again.';

export function App() {
  const [snapshot, setSnapshot] = useState<WorkspaceSnapshot | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (!isDesktop) return;
    let live = true;
    let loads = 0;
    const load = () => {
      const load = ++loads;
      workspaceApi.snapshot().then(
        (next) => {
          if (!live || load !== loads) return;
          setSnapshot(next);
          setError(null);
        },
        (reason) => {
          if (live && load === loads) setError(errorText(reason, fallbackError));
        },
      );
    };
    load();
    let unlisten: (() => void) | null = null;
    listen('workspace-changed', load).then(
      (stop) => {
        if (live) unlisten = stop;
        else stop();
      },
      (reason) => live && setError(errorText(reason, fallbackError)),
    );
    return () => {
      live = false;
      unlisten?.();
    };
  }, []);

  return (
    <main className="app">
      <h1 className="product">Lumavell</h1>
      {!isDesktop && <p className="notice">Browser preview. Open the desktop app to save conversations.</p>}
      {error && (
        <p className="error" role="alert" id="snapshot-error">
          {error}
        </p>
      )}
      {snapshot && (
        <section className="snapshot" id="snapshot" data-conversations={snapshot.conversations.length}>
          <p>
            {snapshot.conversations.length} conversations · {snapshot.projects.length} projects · theme {snapshot.theme}
            {' · '}schema {snapshot.schemaVersion ?? 'unavailable'}
          </p>
          <pre>{JSON.stringify(snapshot, null, 2)}</pre>
        </section>
      )}
    </main>
  );
}
