// The right column of the git view: the chosen change's diff, or what to do next.
import { FileDiff, GitBranch } from 'lucide-react';
import type { DiffText, GitStatus } from '../ipc';
import { DiffLines } from '../messages/DiffLines';
import type { GitSelection } from './gitStore';
import { cleanText } from './gitText';

export interface DiffPaneProps {
  snapshot: GitStatus;
  selected: GitSelection | null;
  diff: DiffText | null;
  reading: boolean;
  errorShown: boolean;
}

export function DiffPane({ snapshot, selected, diff, reading, errorShown }: DiffPaneProps) {
  return (
    <div className="git-diff-pane">
      {selected && (
        <div className="git-diff-bar">
          <span className="git-diff-path" title={selected.path}>
            {selected.path}
          </span>
          <span className="git-diff-direction">{selected.side === 'staged' ? 'HEAD → Index' : 'Index → Working tree'}</span>
        </div>
      )}
      <DiffBody snapshot={snapshot} diff={diff} reading={reading} errorShown={errorShown} />
    </div>
  );
}

function DiffBody({ snapshot, diff, reading, errorShown }: Omit<DiffPaneProps, 'selected'>) {
  if (diff) {
    return (
      <>
        {diff.truncated && (
          <p className="git-diff-note" role="status">
            This diff exceeds 256 KiB. The beginning is shown below.
          </p>
        )}
        {diff.text !== '' ? (
          <pre className="git-diff" tabIndex={0} aria-label="File diff">
            <DiffLines text={diff.text} wraps={false} />
          </pre>
        ) : (
          <p className="git-diff-empty">
            No text diff is available. The file may be unchanged, conflicted, or a submodule. Refresh changes to check its latest status.
          </p>
        )}
      </>
    );
  }
  if (reading) {
    return (
      <p className="git-pane-status" role="status">
        Reading diff…
      </p>
    );
  }
  if (snapshot.changes.length === 0) {
    return (
      <div className="git-hint">
        <GitBranch size={26} aria-hidden />
        <h2>Working tree clean.</h2>
        <p>{cleanText(snapshot.ahead)}</p>
      </div>
    );
  }
  if (errorShown) return null;
  return (
    <div className="git-hint">
      <FileDiff size={26} aria-hidden />
      <h2>Choose a change to review.</h2>
      <p>Stage the files you want, write a message, and commit.</p>
    </div>
  );
}
