// The git view's two bands above the lists: the new-branch or remote form, and the pull-request
// form. Escape in a field closes its form.
import { X } from 'lucide-react';
import type { FormEvent, KeyboardEvent } from 'react';
import { Button } from '../controls';
import { nameLimit, textLimit, titleLimit } from './gitText';

export interface InlineDraft {
  kind: 'branch' | 'remote';
  value: string;
}

export interface PullRequestDraft {
  title: string;
  body: string;
  base: string | null;
}

const closeOnEscape = (close: () => void) => (event: KeyboardEvent) => {
  if (event.key !== 'Escape') return;
  event.preventDefault();
  close();
};

function CancelButton({ close }: { close: () => void }) {
  return (
    <Button variant="ghost" size="icon" className="git-form-cancel" aria-label="Cancel" title="Cancel" onClick={close}>
      <X size={15} aria-hidden />
    </Button>
  );
}

export interface InlineFormProps {
  draft: InlineDraft;
  busy: boolean;
  change(value: string): void;
  submit(value: string): void;
  close(): void;
}

export function InlineForm({ draft, busy, change, submit, close }: InlineFormProps) {
  const branch = draft.kind === 'branch';
  const value = draft.value.trim();
  const id = branch ? 'git-new-branch' : 'git-remote-url';
  const send = (event: FormEvent) => {
    event.preventDefault();
    if (!busy && value !== '') submit(value);
  };
  return (
    <form className="git-form" onSubmit={send}>
      <label htmlFor={id}>{branch ? 'New branch name' : 'Remote repository URL'}</label>
      <input
        key={draft.kind}
        id={id}
        type="text"
        autoFocus
        spellCheck={false}
        autoComplete="off"
        maxLength={nameLimit}
        placeholder={branch ? 'feature/login' : 'https://github.com/you/project.git'}
        value={draft.value}
        onChange={(event) => change(event.target.value)}
        onKeyDown={closeOnEscape(close)}
      />
      <Button type="submit" size="small" disabled={busy || value === ''}>
        {branch ? 'Create and switch' : 'Connect'}
      </Button>
      <CancelButton close={close} />
      {!branch && <p className="git-form-note">Create an empty repository on GitHub first. Git uses the sign-in already on this computer.</p>}
    </form>
  );
}

export interface PullRequestFormProps {
  draft: PullRequestDraft;
  branch: string;
  bases: string[];
  busy: boolean;
  creating: boolean;
  change(draft: PullRequestDraft): void;
  submit(draft: PullRequestDraft): void;
  close(): void;
}

export function PullRequestForm({ draft, branch, bases, busy, creating, change, submit, close }: PullRequestFormProps) {
  const ready = !busy && draft.title.trim() !== '';
  const send = (event: FormEvent) => {
    event.preventDefault();
    if (ready) submit(draft);
  };
  return (
    <form className="git-form git-pull-request-form" onSubmit={send}>
      <label htmlFor="git-pull-request-title">Pull request title</label>
      <input
        id="git-pull-request-title"
        type="text"
        autoFocus
        autoComplete="off"
        maxLength={titleLimit}
        placeholder="Add account page"
        value={draft.title}
        onChange={(event) => change({ ...draft, title: event.target.value })}
        onKeyDown={closeOnEscape(close)}
      />
      <label htmlFor="git-pull-request-base">Into</label>
      <select
        id="git-pull-request-base"
        value={draft.base ?? ''}
        onChange={(event) => change({ ...draft, base: event.target.value === '' ? null : event.target.value })}
      >
        <option value="">Default branch</option>
        {bases.map((name) => (
          <option key={name} value={name}>
            {name}
          </option>
        ))}
      </select>
      <textarea
        aria-label="Description"
        rows={4}
        maxLength={textLimit}
        placeholder="Description (optional)"
        value={draft.body}
        onChange={(event) => change({ ...draft, body: event.target.value })}
        onKeyDown={closeOnEscape(close)}
      />
      <div className="git-form-actions">
        <Button type="submit" size="small" disabled={!ready}>
          {creating ? 'Creating…' : `Create from ${branch}`}
        </Button>
        <CancelButton close={close} />
      </div>
    </form>
  );
}
