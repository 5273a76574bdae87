// The root of the page: the sidebar, the main panel with its toolbar, notices, views and status
// bar, and the dialogs for renaming a conversation and for settings.
import { CircleQuestionMark } from 'lucide-react';
import { lazy, Suspense, useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { chatStore } from '../chat/chatStore';
import { ConversationPanel } from '../chat/ConversationPanel';
import { Button, ErrorBar, ErrorBoundary } from '../controls';
import { loadActiveBranch } from '../git/activeBranch';
import { gitStore } from '../git/gitStore';
import { isDesktop, type Conversation } from '../ipc';
import { SettingsDialog } from '../settings/SettingsDialog';
import { updateStore } from '../settings/updateStore';
import { skillsStore } from '../skills/skillsStore';
import { closeLeftoverTerminals } from '../terminal/leftoverTerminals';
import { selectActiveConversation } from '../workspace/selectors';
import { watchWorkspace } from '../workspace/watchWorkspace';
import { workspaceStore } from '../workspace/workspaceStore';
import { RenameDialog } from './RenameDialog';
import { rowFocusTarget } from './sidebar/ConversationMenu';
import { Sidebar } from './sidebar/Sidebar';
import { StatusBar } from './StatusBar';
import { Toolbar } from './Toolbar';
import { ViewFailed } from './ViewFailed';
import { ViewPlaceholder } from './ViewPlaceholder';
import type { ViewId } from './views';

const ProjectPanel = lazy(() => import('../files/ProjectPanel').then((module) => ({ default: module.ProjectPanel })));
const GitPanel = lazy(() => import('../git/GitPanel').then((module) => ({ default: module.GitPanel })));
const SkillsPanel = lazy(() => import('../skills/SkillsPanel').then((module) => ({ default: module.SkillsPanel })));
const TerminalPanel = lazy(() => import('../terminal/TerminalPanel').then((module) => ({ default: module.TerminalPanel })));

const updateInterval = 14_400_000;

export function Shell() {
  const [view, setView] = useState<ViewId>('chat');
  const [filesVisited, setFilesVisited] = useState(false);
  const [terminalVisited, setTerminalVisited] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [renaming, setRenaming] = useState<Conversation | null>(null);
  const renameFocus = useRef<() => HTMLElement | null>(() => null);

  const active = workspaceStore(selectActiveConversation);
  const error = workspaceStore((state) => state.error);
  const branch = gitStore((state) => state.branch);
  const projectId = active?.projectId ?? null;
  const branchShown = branch !== null && projectId !== null && branch.projectId === projectId ? branch.name : null;

  // The status bar's branch: for the active conversation's project, and again on window focus.
  useEffect(() => {
    if (!isDesktop) return;
    loadActiveBranch();
  }, [projectId]);
  useEffect(() => {
    if (!isDesktop) return;
    window.addEventListener('focus', loadActiveBranch);
    return () => window.removeEventListener('focus', loadActiveBranch);
  }, []);

  useEffect(() => {
    if (!isDesktop) return;
    void updateStore.getState().check();
    const timer = window.setInterval(() => void updateStore.getState().check(), updateInterval);
    return () => window.clearInterval(timer);
  }, []);

  useEffect(() => {
    void workspaceStore.getState().initialize();
    void chatStore.getState().initialize();
    void skillsStore.getState().load();
    if (!isDesktop) return;
    void closeLeftoverTerminals();
    void chatStore.getState().cancelAll();
  }, []);

  // Every change of the workspace reloads the snapshot, then the branch.
  useEffect(() => {
    if (!isDesktop) return;
    return watchWorkspace(loadActiveBranch);
  }, []);

  const showView = useCallback((next: ViewId) => {
    if (next === 'files') setFilesVisited(true);
    if (next === 'terminal') setTerminalVisited(true);
    setView(next);
  }, []);

  const rename = useCallback((conversation: Conversation, opener: HTMLElement | null) => {
    // A row may move to another group while the dialog is open: find its menu button again.
    const fromRow = opener?.closest('.sidebar') !== null;
    renameFocus.current = () => (fromRow ? rowFocusTarget(conversation.id, opener) : opener);
    setRenaming(conversation);
  }, []);

  const openSettings = useCallback(() => setSettingsOpen(true), []);
  const openSkills = useCallback(() => showView('skills'), [showView]);

  return (
    <div className="frame">
      <Sidebar view={view} showView={showView} rename={rename} openSettings={openSettings} />
      <main className="main-panel" id="main" tabIndex={-1}>
        <Toolbar view={view} active={active} showView={showView} rename={rename} />
        {!isDesktop && (
          <p className="notice">
            <CircleQuestionMark size={15} aria-hidden />
            Browser preview. Open the desktop app to save conversations.
          </p>
        )}
        <ErrorBar
          text={error}
          className="notice notice-error"
          textClassName="notice-text"
          dismissLabel="Dismiss error"
          onDismiss={() => workspaceStore.getState().clearError()}
        >
          <Button variant="ghost" size="small" onClick={() => void workspaceStore.getState().initialize()}>
            Retry
          </Button>
        </ErrorBar>
        <div className="view-area">
          <View shown={view === 'chat'}>
            <ConversationPanel openSettings={openSettings} openSkills={openSkills} />
          </View>
          {filesVisited && (
            <View shown={view === 'files'}>
              <Suspense fallback={<ViewPlaceholder text="Opening project files…" />}>
                <ProjectPanel />
              </Suspense>
            </View>
          )}
          {view === 'changes' && (
            <View shown>
              <Suspense fallback={<ViewPlaceholder text="Opening Git…" />}>
                <GitPanel />
              </Suspense>
            </View>
          )}
          {terminalVisited && (
            <View shown={view === 'terminal'}>
              <Suspense fallback={<ViewPlaceholder text="Opening terminal…" />}>
                <TerminalPanel visible={view === 'terminal'} />
              </Suspense>
            </View>
          )}
          {view === 'skills' && (
            <View shown>
              <Suspense fallback={<ViewPlaceholder text="Opening skills…" />}>
                <SkillsPanel />
              </Suspense>
            </View>
          )}
        </div>
        <StatusBar branch={branchShown} />
      </main>
      {renaming && <RenameDialog conversation={renaming} onClose={() => setRenaming(null)} returnFocus={() => renameFocus.current()} />}
      <SettingsDialog open={settingsOpen} onOpenChange={setSettingsOpen} />
    </div>
  );
}

const viewFailed = (retry: () => void) => <ViewFailed text="This view could not be drawn." retry={retry} />;

// A view's full-size column; a hidden one stays mounted. A view that fails to draw leaves the
// rest of the shell as it is.
function View({ shown, children }: { shown: boolean; children: ReactNode }) {
  return (
    <div className="view" hidden={!shown}>
      <ErrorBoundary fallback={viewFailed}>{children}</ErrorBoundary>
    </div>
  );
}
