// The git view's top band: the project and where its repository stands, the progress of an
// action, and the remote actions.
import { ArrowDown, ArrowUp, GitBranch, GitPullRequest, Link, RefreshCw } from 'lucide-react';
import { Button } from '../controls';
import type { GitStatus, Project } from '../ipc';
import type { GitWork } from './gitStore';
import { progressLabels } from './gitText';

export interface GitToolbarProps {
  project: Project;
  projects: Project[];
  snapshot: GitStatus | null;
  working: GitWork | null;
  busy: boolean;
  chooseProject(id: string): void;
  openPullRequest(opener: HTMLElement): void;
  connectRemote(opener: HTMLElement): void;
  fetch(): void;
  pull(): void;
  push(): void;
  refresh(): void;
}

export function GitToolbar(props: GitToolbarProps) {
  const { project, projects, snapshot, working, busy } = props;
  const where = snapshot ? `${snapshot.head?.slice(0, 8) ?? 'No commits yet'} · ${snapshot.remote || 'No remote'}` : project.path;
  return (
    <div className="git-toolbar">
      <div className="git-project" title={project.path}>
        <GitBranch size={16} className="git-project-icon" aria-hidden />
        <div className="git-project-text">
          {projects.length > 1 ? (
            <select
              className="git-project-list"
              aria-label="Project"
              value={project.id}
              disabled={busy}
              onChange={(event) => props.chooseProject(event.target.value)}
            >
              {projects.map((item) => (
                <option key={item.id} value={item.id}>
                  {item.name}
                </option>
              ))}
            </select>
          ) : (
            <span className="git-project-name">{project.name}</span>
          )}
          <span className="git-project-where">{where}</span>
        </div>
      </div>
      <div className="git-toolbar-actions">
        <span className="git-progress" role="status">
          {working ? progressLabels[working] : ''}
        </span>
        {snapshot && snapshot.remote ? <RemoteActions {...props} snapshot={snapshot} /> : null}
        {snapshot && snapshot.remote === null ? (
          <Button variant="outline" size="small" onClick={(event) => props.connectRemote(event.currentTarget)}>
            <Link size={14} aria-hidden />
            Connect remote
          </Button>
        ) : null}
        <Button
          variant="ghost"
          size="icon"
          className="git-refresh"
          aria-label="Refresh changes"
          title="Refresh changes"
          disabled={busy}
          onClick={props.refresh}
        >
          <RefreshCw size={15} aria-hidden />
        </Button>
      </div>
    </div>
  );
}

function RemoteActions({ snapshot, busy, openPullRequest, fetch, pull, push }: GitToolbarProps & { snapshot: GitStatus }) {
  const { head, upstream, ahead, behind } = snapshot;
  return (
    <>
      <Button variant="ghost" size="small" disabled={busy || head === null} onClick={(event) => openPullRequest(event.currentTarget)}>
        <GitPullRequest size={14} aria-hidden />
        Pull request
      </Button>
      <Button variant="ghost" size="small" disabled={busy} onClick={fetch}>
        Fetch
      </Button>
      <Button variant="outline" size="small" disabled={busy} onClick={pull}>
        <ArrowDown size={14} aria-hidden />
        Pull
        {behind > 0 && (
          <>
            {' '}
            <span className="git-count">{behind}</span>
          </>
        )}
      </Button>
      <Button size="small" disabled={busy || head === null || (upstream !== null && ahead === 0)} onClick={push}>
        <ArrowUp size={14} aria-hidden />
        {upstream === null ? (
          'Publish branch'
        ) : (
          <>
            Push
            {ahead > 0 && (
              <>
                {' '}
                <span className="git-count">{ahead}</span>
              </>
            )}
          </>
        )}
      </Button>
    </>
  );
}
