// The conversation view: the chat error, the active conversation's rows or the welcome screen,
// and the composer. Drafts are kept per conversation while the view is mounted.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { ErrorBar, ErrorBoundary } from '../controls';
import { isDesktop, type Message } from '../ipc';
import { ViewFailed } from '../shell/ViewFailed';
import { selectActiveProject } from '../workspace/selectors';
import { workspaceStore } from '../workspace/workspaceStore';
import { chatStore, reloadModelsWhenEmpty } from './chatStore';
import { Composer } from './Composer';
import { pickGreeting } from './greetings';
import { MessageList } from './MessageList';
import { sendMessage } from './sendMessage';
import { WelcomeScreen } from './WelcomeScreen';

export interface ConversationPanelProps {
  openSettings(): void;
  openSkills(): void;
}

const noMessages: never[] = [];
const newDraft = 'new';

export function ConversationPanel({ openSettings, openSkills }: ConversationPanelProps) {
  const activeId = workspaceStore((state) => state.activeId);
  const project = workspaceStore(selectActiveProject);
  const workspaceBusy = workspaceStore((state) => state.busy);
  const workspaceLoading = workspaceStore((state) => state.loading);
  const held = chatStore((state) => (activeId === null ? undefined : state.messages[activeId]));
  const loadingId = chatStore((state) => state.loadingId);
  const sendingId = chatStore((state) => state.sendingId);
  const selectedModel = chatStore((state) => state.selectedModel);
  const providerLoading = chatStore((state) => state.providerLoading);
  const error = chatStore((state) => state.error);

  const [drafts, setDrafts] = useState<Record<string, string>>({});
  const [greeting, setGreeting] = useState(() => pickGreeting());
  const greetedFor = useRef(activeId);

  const messages = held ?? noMessages;
  const ready = isDesktop && selectedModel !== '' && !providerLoading;
  const busy = sendingId !== null || workspaceBusy || workspaceLoading;
  const draftKey = activeId ?? newDraft;
  const draft = drafts[draftKey] ?? '';

  useEffect(() => {
    if (activeId !== null) void chatStore.getState().loadMessages(activeId);
    if (greetedFor.current === activeId) return;
    greetedFor.current = activeId;
    setGreeting((previous) => pickGreeting(new Date(), Math.random, previous));
  }, [activeId]);

  // An empty model list (no credential yet, no network) is asked for again whenever the window
  // gets the focus back, so the user goes on without a restart.
  useEffect(() => {
    if (!isDesktop) return;
    window.addEventListener('focus', reloadModelsWhenEmpty);
    return () => window.removeEventListener('focus', reloadModelsWhenEmpty);
  }, []);

  const setDraft = useCallback((text: string) => setDrafts((all) => ({ ...all, [draftKey]: text })), [draftKey]);

  const submit = async () => {
    if (!ready || busy || draft.trim() === '') return;
    const text = draft;
    await sendMessage(activeId, text, {
      // The text goes with the new conversation, so it stays in view until the reply starts
      // and is kept there when the send fails before that.
      created: (conversationId) => setDrafts((all) => ({ ...all, [newDraft]: '', [conversationId]: text })),
      started: (conversationId) => setDrafts((all) => ({ ...all, [conversationId]: '' })),
    });
  };
  // One function for the composer's whole life, calling the latest submit.
  const latestSubmit = useRef(submit);
  useLayoutEffect(() => {
    latestSubmit.current = submit;
  });
  const submitLatest = useCallback(() => void latestSubmit.current(), []);

  return (
    <section className="conversation-panel" aria-label="Conversation">
      <ErrorBar
        text={error}
        className="chat-error"
        textClassName="chat-error-text"
        dismissLabel="Dismiss chat error"
        onDismiss={() => chatStore.getState().clearError()}
      />
      {/* The composer and its draft stay whatever the rows hold. */}
      <ErrorBoundary
        resetKeys={[activeId, messages]}
        fallback={(retry) => <ViewFailed text="The messages could not be drawn." retry={() => reloadRows(activeId, retry)} />}
      >
        <ConversationBody
          activeId={activeId}
          messages={messages}
          loading={activeId !== null && loadingId === activeId}
          streaming={sendingId !== null && sendingId === activeId}
        >
          <WelcomeScreen greeting={greeting} ready={ready} openSettings={openSettings} />
        </ConversationBody>
      </ErrorBoundary>
      <Composer
        draft={draft}
        setDraft={setDraft}
        submit={submitLatest}
        ready={ready}
        busy={busy}
        streamingHere={sendingId !== null && sendingId === activeId}
        project={project}
        openSkills={openSkills}
      />
    </section>
  );
}

// Loads the rows again and draws them once they are in.
function reloadRows(activeId: string | null, retry: () => void) {
  if (activeId === null) retry();
  else void chatStore.getState().loadMessages(activeId).then(retry);
}

interface ConversationBodyProps {
  activeId: string | null;
  messages: Message[];
  loading: boolean;
  streaming: boolean;
  // The welcome screen, shown while no rows are.
  children: ReactNode;
}

// The loading line, the rows, or the welcome screen.
function ConversationBody({ activeId, messages, loading, streaming, children }: ConversationBodyProps) {
  if (loading && messages.length === 0)
    return (
      <p className="chat-loading" role="status">
        Loading conversation…
      </p>
    );
  if (messages.some((message) => message.role === 'user' || message.role === 'assistant'))
    return <MessageList key={activeId} messages={messages} active={streaming} />;
  return children;
}
