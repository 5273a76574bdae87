// The git view: one saved project's changes and diffs, and every git action on it.
import { ExternalLink, FolderGit2, FolderPlus, GitBranch } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type MouseEvent } from 'react';
import { Button } from '../controls';
import { filesStore, hasUnsavedEdits } from '../files/filesStore';
import { isDesktop, type GitAction, type GitFileChange, type Project } from '../ipc';
import { selectActiveProjectId } from '../workspace/selectors';
import { workspaceStore } from '../workspace/workspaceStore';
import { ChangeList, CommitBox, type ChangeActions } from './ChangeList';
import { DiffPane } from './DiffPane';
import { DiscardDialog } from './DiscardDialog';
import { GitError } from './GitError';
import { GitToolbar } from './GitToolbar';
import { InlineForm, PullRequestForm, type InlineDraft, type PullRequestDraft } from './GitForms';
import { gitStore } from './gitStore';
import { isLiveLink, shownProject } from './gitText';
import './GitPanel.css';

const run = (action: GitAction) => gitStore.getState().run(action);

export function GitPanel() {
  const projects = workspaceStore((state) => state.projects);
  const workspaceBusy = workspaceStore((state) => state.busy);
  const activeProjectId = workspaceStore(selectActiveProjectId);
  const filesProjectId = filesStore((state) => state.project?.id ?? null);
  const [chosen, setChosen] = useState<string | null>(null);
  const project = shownProject(projects, [chosen, activeProjectId, filesProjectId]);

  if (project === null) {
    return (
      <div className="git-panel">
        <div className="git-empty">
          <GitBranch size={30} aria-hidden />
          <h2>Track your projects with Git.</h2>
          <p>Add a project folder to review changes, commit, and push.</p>
          <Button variant="outline" disabled={!isDesktop || workspaceBusy} onClick={() => void workspaceStore.getState().addProject()}>
            <FolderPlus size={15} aria-hidden />
            Add project folder
          </Button>
        </div>
      </div>
    );
  }
  return <ProjectGit project={project} projects={projects} chooseProject={setChosen} />;
}

interface ProjectGitProps {
  project: Project;
  projects: Project[];
  chooseProject(id: string): void;
}

function ProjectGit({ project, projects, chooseProject }: ProjectGitProps) {
  const store = gitStore();
  const editorUnsaved = filesStore((state) => state.project?.id === project.id && hasUnsavedEdits(state));
  const ours = store.projectId === project.id;
  const snapshot = ours ? store.snapshot : null;
  const busy = store.loading || store.working !== null;

  const [message, setMessage] = useState('');
  const [inline, setInline] = useState<InlineDraft | null>(null);
  const [pullRequest, setPullRequest] = useState<PullRequestDraft | null>(null);
  const [discarding, setDiscarding] = useState<GitFileChange[] | null>(null);
  const opener = useRef<HTMLElement | null>(null);
  const commitField = useRef<HTMLTextAreaElement | null>(null);

  // Every showing of the view and every change of its project reads the repository; so does the
  // window getting the focus back, unless something is in progress.
  const projectId = project.id;
  useEffect(() => {
    if (!isDesktop) return;
    void gitStore.getState().refresh(projectId);
    setInline(null);
    setPullRequest(null);
    setDiscarding(null);
  }, [projectId]);
  useEffect(() => {
    if (!isDesktop) return;
    const focused = () => {
      const { loading, working } = gitStore.getState();
      if (!loading && working === null) void gitStore.getState().refresh(projectId);
    };
    window.addEventListener('focus', focused);
    return () => window.removeEventListener('focus', focused);
  }, [projectId]);

  const staged = useMemo(() => snapshot?.changes.filter((change) => change.staged !== null) ?? [], [snapshot]);
  const unstaged = useMemo(() => snapshot?.changes.filter((change) => change.unstaged !== null) ?? [], [snapshot]);

  // The control that opened a form or dialog gets the focus back when it closes.
  const focusOpener = () => {
    const element = opener.current;
    if (element?.isConnected) element.focus();
  };

  const actions = useMemo<ChangeActions>(
    () => ({
      select: (path, side) => void gitStore.getState().select(path, side),
      stage: (paths) => void run({ kind: 'stage', paths }),
      unstage: (paths) => void run({ kind: 'unstage', paths }),
      discard: (changes, element) => {
        opener.current = element;
        setDiscarding(changes);
      },
    }),
    [],
  );
  const openForm = (kind: InlineDraft['kind'], element: HTMLElement) => {
    opener.current = element;
    setInline({ kind, value: '' });
  };
  const closeInline = () => {
    setInline(null);
    focusOpener();
  };
  const closePullRequest = () => {
    setPullRequest(null);
    focusOpener();
  };

  const submitInline = async (value: string) => {
    const kind = inline?.kind;
    const done = await run(kind === 'branch' ? { kind: 'createBranch', branch: value } : { kind: 'addRemote', url: value });
    if (done) setInline(null);
  };
  const submitPullRequest = async (draft: PullRequestDraft) => {
    const done = await gitStore.getState().createPullRequest({ title: draft.title.trim(), body: draft.body, base: draft.base });
    if (done) setPullRequest(null);
  };
  const commit = async () => {
    if (await run({ kind: 'commit', message })) setMessage('');
  };
  const confirmDiscard = async (changes: GitFileChange[]) => {
    await run({ kind: 'discard', paths: changes.map((change) => change.path) });
    setDiscarding(null);
  };

  const link = ours ? store.pullRequest : null;
  const openLink = (event: MouseEvent<HTMLAnchorElement>) => {
    event.preventDefault();
    void gitStore.getState().openPullRequest();
  };

  return (
    <div className="git-panel">
      <GitToolbar
        project={project}
        projects={projects}
        snapshot={snapshot}
        working={store.working}
        busy={busy}
        chooseProject={chooseProject}
        openPullRequest={(element) => {
          opener.current = element;
          setInline(null);
          setPullRequest({ title: '', body: '', base: null });
        }}
        connectRemote={(element) => {
          setPullRequest(null);
          openForm('remote', element);
        }}
        fetch={() => void run({ kind: 'fetch' })}
        pull={() => void run({ kind: 'pull' })}
        push={() => void run({ kind: 'push' })}
        refresh={() => void gitStore.getState().refresh(projectId)}
      />
      {inline && (
        <InlineForm
          draft={inline}
          busy={busy}
          change={(value) => setInline({ ...inline, value })}
          submit={(value) => void submitInline(value)}
          close={closeInline}
        />
      )}
      {pullRequest && snapshot && (
        <PullRequestForm
          draft={pullRequest}
          branch={snapshot.branch}
          bases={snapshot.branches.filter((name) => name !== snapshot.branch)}
          busy={busy}
          creating={store.working === 'pullRequest'}
          change={setPullRequest}
          submit={(draft) => void submitPullRequest(draft)}
          close={closePullRequest}
        />
      )}
      {link !== null && (
        <p className="notice" role="status">
          Pull request created.{' '}
          {isLiveLink(link) ? (
            <a className="git-link" href={link} onClick={openLink}>
              {link}
              <ExternalLink size={13} aria-hidden />
            </a>
          ) : (
            <span className="git-link-text">{link}</span>
          )}
        </p>
      )}
      {editorUnsaved && (
        <p className="notice" role="status">
          Your editor has unsaved changes. Git shows the files saved on disk.
        </p>
      )}
      {store.error !== null && <GitError text={store.error} />}
      {store.loading && snapshot === null ? (
        <p className="git-pane-status" role="status">
          Reading repository…
        </p>
      ) : ours && store.notRepository ? (
        <div className="git-empty">
          <FolderGit2 size={30} aria-hidden />
          <h2>{project.name} isn't using Git yet.</h2>
          <p>Initialize a repository to track changes, commit, and push to GitHub.</p>
          <Button disabled={busy} onClick={() => void run({ kind: 'init' })}>
            {store.working === 'init' ? 'Setting up…' : 'Initialize Git'}
          </Button>
        </div>
      ) : snapshot ? (
        <div className="git-workspace">
          <ChangeList
            snapshot={snapshot}
            staged={staged}
            unstaged={unstaged}
            selectedPath={store.selected?.path ?? null}
            selectedSide={store.selected?.side ?? null}
            busy={busy}
            actions={actions}
            switchBranch={(branch) => void run({ kind: 'switch', branch })}
            newBranch={(element) => openForm('branch', element)}
            commitBox={
              <CommitBox
                message={message}
                setMessage={setMessage}
                staged={staged.length}
                busy={busy}
                committing={store.working === 'commit'}
                commit={() => void commit()}
                fieldRef={commitField}
              />
            }
          />
          <DiffPane snapshot={snapshot} selected={store.selected} diff={store.diff} reading={store.reading} errorShown={store.error !== null} />
        </div>
      ) : null}
      <DiscardDialog
        changes={discarding}
        busy={store.working === 'discard'}
        confirm={(changes) => void confirmDiscard(changes)}
        cancel={() => setDiscarding(null)}
        returnFocus={() => (opener.current?.isConnected ? opener.current : commitField.current)}
      />
    </div>
  );
}
