// The left column of the git view: the branch list, the staged and unstaged changes with their
// actions, and the commit box. A snapshot may hold thousands of changes: each section draws only
// the rows near the list's visible part.
import { useVirtualizer } from '@tanstack/react-virtual';
import { GitBranch, Minus, Plus, Undo2 } from 'lucide-react';
import { memo, useLayoutEffect, useRef, useState, type FormEvent, type KeyboardEvent, type ReactNode, type Ref } from 'react';
import { Button, cn } from '../controls';
import type { DiffSide, GitFileChange, GitStatus } from '../ipc';
import { branchEntries, commitLabel, newBranchEntry, textLimit } from './gitText';

export interface ChangeActions {
  select(path: string, side: DiffSide): void;
  stage(paths: string[]): void;
  unstage(paths: string[]): void;
  discard(changes: GitFileChange[], opener: HTMLElement): void;
}

export interface ChangeListProps {
  snapshot: GitStatus;
  staged: GitFileChange[];
  unstaged: GitFileChange[];
  selectedPath: string | null;
  selectedSide: DiffSide | null;
  busy: boolean;
  actions: ChangeActions;
  switchBranch(branch: string): void;
  newBranch(opener: HTMLElement): void;
  commitBox: ReactNode;
}

// The height of a row, path and label.
const rowHeight = 40;
// Rows drawn beyond the visible ones on either side.
const overscan = 12;

export function ChangeList({ snapshot, staged, unstaged, selectedPath, selectedSide, busy, actions, switchBranch, newBranch, commitBox }: ChangeListProps) {
  // Kept as state: the sections' lists need the element, which exists only after the first render.
  const [scroller, setScroller] = useState<HTMLElement | null>(null);
  return (
    <section className="git-files" aria-label="Changed files" ref={setScroller}>
      <label className="git-branch-field">
        <GitBranch size={14} aria-hidden />
        <select
          aria-label="Branch"
          value={snapshot.branch}
          disabled={busy}
          onChange={(event) => {
            if (event.target.value === newBranchEntry) newBranch(event.currentTarget);
            else switchBranch(event.target.value);
          }}
        >
          {branchEntries(snapshot).map((name) => (
            <option key={name} value={name}>
              {name}
            </option>
          ))}
          <option value={newBranchEntry}>New branch…</option>
        </select>
      </label>
      <ChangeSection
        side="staged"
        changes={staged}
        selectedPath={selectedSide === 'staged' ? selectedPath : null}
        busy={busy}
        actions={actions}
        scroller={scroller}
      />
      <ChangeSection
        side="unstaged"
        changes={unstaged}
        selectedPath={selectedSide === 'unstaged' ? selectedPath : null}
        busy={busy}
        actions={actions}
        scroller={scroller}
      />
      {commitBox}
    </section>
  );
}

interface SectionProps {
  side: DiffSide;
  changes: GitFileChange[];
  selectedPath: string | null;
  busy: boolean;
  actions: ChangeActions;
  scroller: HTMLElement | null;
}

// One side's changes. Memoised: typing a commit message does not redraw the rows.
const ChangeSection = memo(function ChangeSection({ side, changes, selectedPath, busy, actions, scroller }: SectionProps) {
  const staged = side === 'staged';
  const name = staged ? 'Staged' : 'Changes';
  const list = useRef<HTMLUListElement | null>(null);
  // Where the rows start inside the scrolling list; the staged section above may have grown.
  const [margin, setMargin] = useState(0);
  // eslint-disable-next-line react-hooks/exhaustive-deps -- measured after every render; under a pixel of change sets nothing
  useLayoutEffect(() => {
    const element = list.current;
    if (!element || !scroller) return;
    const offset = element.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
    if (Math.abs(offset - margin) >= 1) setMargin(offset);
  });
  const virtualizer = useVirtualizer({
    count: changes.length,
    getScrollElement: () => scroller,
    estimateSize: () => rowHeight,
    overscan,
    scrollMargin: margin,
    getItemKey: (index) => changes[index]!.path,
  });
  return (
    <section className="git-section" aria-label={staged ? 'Staged changes' : 'Unstaged changes'}>
      <div className="git-section-heading">
        <h2>
          {name} <span className="git-count">{changes.length}</span>
        </h2>
        {changes.length > 0 && (
          <div className="git-section-actions">
            {staged ? (
              <Button variant="ghost" size="small" disabled={busy} onClick={() => actions.unstage([])}>
                Unstage all
              </Button>
            ) : (
              <>
                <Button variant="ghost" size="small" disabled={busy} onClick={(event) => actions.discard(changes, event.currentTarget)}>
                  Discard all
                </Button>
                <Button variant="ghost" size="small" disabled={busy} onClick={() => actions.stage([])}>
                  Stage all
                </Button>
              </>
            )}
          </div>
        )}
      </div>
      {changes.length === 0 ? (
        <p className="git-section-empty">{staged ? 'Stage files to commit them.' : 'No unstaged changes.'}</p>
      ) : (
        <ul className="git-rows" ref={list} style={{ height: virtualizer.getTotalSize() }}>
          {virtualizer.getVirtualItems().map((item) => {
            const change = changes[item.index]!;
            return (
              <ChangeRow
                key={item.key}
                change={change}
                side={side}
                top={item.start - margin}
                selected={change.path === selectedPath}
                busy={busy}
                actions={actions}
              />
            );
          })}
        </ul>
      )}
    </section>
  );
});

interface RowProps {
  change: GitFileChange;
  side: DiffSide;
  top: number;
  selected: boolean;
  busy: boolean;
  actions: ChangeActions;
}

const ChangeRow = memo(function ChangeRow({ change, side, top, selected, busy, actions }: RowProps) {
  const { path } = change;
  const staged = side === 'staged';
  return (
    <li className={cn('git-row', selected && 'selected')} style={{ height: rowHeight, transform: `translateY(${top}px)` }}>
      <button type="button" className="git-row-main" title={path} aria-current={selected || undefined} onClick={() => actions.select(path, side)}>
        <span className="git-row-path">{path}</span>
        <span className="git-row-label">{staged ? change.staged : change.unstaged}</span>
      </button>
      {!staged && (
        <button
          type="button"
          className="git-row-action"
          aria-label={`Discard changes to ${path}`}
          title="Discard changes"
          disabled={busy}
          onClick={(event) => actions.discard([change], event.currentTarget)}
        >
          <Undo2 size={14} aria-hidden />
        </button>
      )}
      <button
        type="button"
        className="git-row-action"
        aria-label={`${staged ? 'Unstage' : 'Stage'} ${path}`}
        title={staged ? 'Unstage' : 'Stage'}
        disabled={busy}
        onClick={() => (staged ? actions.unstage([path]) : actions.stage([path]))}
      >
        {staged ? <Minus size={14} aria-hidden /> : <Plus size={14} aria-hidden />}
      </button>
    </li>
  );
});

export interface CommitBoxProps {
  message: string;
  setMessage(message: string): void;
  staged: number;
  busy: boolean;
  committing: boolean;
  commit(): void;
  fieldRef?: Ref<HTMLTextAreaElement>;
}

export function CommitBox({ message, setMessage, staged, busy, committing, commit, fieldRef }: CommitBoxProps) {
  const ready = staged > 0 && message.trim() !== '';
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (ready) commit();
  };
  const keyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== 'Enter' || !(event.ctrlKey || event.metaKey)) return;
    event.preventDefault();
    if (ready) commit();
  };
  return (
    <form className="git-commit" onSubmit={submit}>
      <textarea
        ref={fieldRef}
        aria-label="Commit message"
        placeholder="Commit message"
        rows={3}
        maxLength={textLimit}
        value={message}
        onChange={(event) => setMessage(event.target.value)}
        onKeyDown={keyDown}
      />
      <Button type="submit" disabled={busy || !ready}>
        {commitLabel(staged, committing)}
      </Button>
    </form>
  );
}
