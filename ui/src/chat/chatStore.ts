// The page's state of models, loaded messages, the one streaming reply and its permission question.
import { create } from 'zustand';
import { chatApi, errorText, fallbackText, isDesktop, type ChatEvent, type Message, type Model, type PermissionDecision, type PermissionRequest } from '../ipc';
import { keptRows } from './keptRows';

export interface ChatState {
  models: Model[];
  selectedModel: string;
  messages: Record<string, Message[]>;
  loadingId: string | null;
  sendingId: string | null;
  providerLoading: boolean;
  // Why the last model-list load failed, as the backend said it; null once a load succeeds.
  providerError: string | null;
  error: string | null;
  permission: PermissionRequest | null;

  initialize(): Promise<void>;
  loadModels(): Promise<void>;
  loadMessages(conversationId: string): Promise<void>;
  selectModel(id: string): void;
  send(conversationId: string, text: string, started: () => void): Promise<void>;
  cancel(): Promise<void>;
  // Stops every running reply, also one a page loaded before this one started; a failure is ignored.
  cancelAll(): Promise<void>;
  answerPermission(decision: PermissionDecision): Promise<void>;
  clearError(): void;
}

const failure = (reason: unknown) => errorText(reason, fallbackText.workspace);

// Numbers the loads of each conversation's rows: a load applies its answer only while its
// number is still the latest, so a later load or send makes an earlier load's answer stale.
const loadCounters = new Map<string, number>();

function bump(conversationId: string): number {
  const next = (loadCounters.get(conversationId) ?? 0) + 1;
  loadCounters.set(conversationId, next);
  return next;
}

// Numbers the sends, so an answer to a permission question knows whether its reply still runs.
let sendCounter = 0;

export const chatStore = create<ChatState>()((set, get) => {
  // Replaces one conversation's rows by what `change` makes of them.
  const updateRows = (conversationId: string, change: (rows: Message[]) => Message[]) =>
    set((state) => ({ messages: { ...state.messages, [conversationId]: change(state.messages[conversationId] ?? []) } }));

  const replaceRow = (rows: Message[], message: Message, append: boolean): Message[] => {
    const index = rows.findIndex((row) => row.id === message.id);
    if (index < 0) return append ? [...rows, message] : rows;
    const next = rows.slice();
    next[index] = message;
    return next;
  };

  return {
    models: [],
    selectedModel: '',
    messages: {},
    loadingId: null,
    sendingId: null,
    providerLoading: false,
    providerError: null,
    error: null,
    permission: null,

    async initialize() {
      if (isDesktop) await get().loadModels();
    },

    async loadModels() {
      if (get().providerLoading) return;
      set({ providerLoading: true });
      try {
        const models = await chatApi.models();
        const { selectedModel } = get();
        const kept = models.some((model) => model.id === selectedModel);
        set({ models, selectedModel: kept ? selectedModel : (models[0]?.id ?? ''), providerError: null });
      } catch (reason) {
        set({ models: [], selectedModel: '', providerError: failure(reason) });
      } finally {
        set({ providerLoading: false });
      }
    },

    async loadMessages(conversationId) {
      if (!isDesktop || get().sendingId === conversationId) return;
      const load = bump(conversationId);
      set({ loadingId: conversationId, error: null });
      try {
        const rows = await chatApi.messages(conversationId);
        if (loadCounters.get(conversationId) === load) updateRows(conversationId, (held) => keptRows(held, rows));
      } catch (reason) {
        if (loadCounters.get(conversationId) === load) set({ error: failure(reason) });
      } finally {
        if (get().loadingId === conversationId) set({ loadingId: null });
      }
    },

    selectModel(id) {
      set({ selectedModel: id });
    },

    async send(conversationId, text, started) {
      if (get().sendingId !== null) return;
      bump(conversationId);
      sendCounter += 1;
      set({ sendingId: conversationId, error: null });

      // This send's own state: the row that receives text deltas, the text not yet applied and
      // the scheduled flush. Events after the command settled are ignored.
      let target = '';
      let buffer = '';
      let frame = 0;
      let closed = false;

      const flush = () => {
        frame = 0;
        const taken = buffer;
        buffer = '';
        if (taken === '' || target === '') return;
        const id = target;
        updateRows(conversationId, (rows) => rows.map((row) => (row.id === id ? { ...row, content: row.content + taken } : row)));
      };
      const cancelFlush = () => {
        if (frame !== 0) cancelAnimationFrame(frame);
        frame = 0;
      };

      const onEvent = (event: ChatEvent) => {
        if (closed) return;
        switch (event.type) {
          case 'started':
            target = event.assistantMessage.id;
            updateRows(conversationId, (rows) => [...rows, event.userMessage, event.assistantMessage]);
            started();
            break;
          case 'delta':
            buffer += event.text;
            if (frame === 0) frame = requestAnimationFrame(flush);
            break;
          case 'message': {
            cancelFlush();
            flush();
            const { message } = event;
            updateRows(conversationId, (rows) => replaceRow(rows, message, true));
            if (message.role === 'assistant' && message.status === 'streaming') target = message.id;
            break;
          }
          default:
            set({ permission: event.request });
        }
      };

      let failed: string | null = null;
      try {
        const final = await chatApi.send(conversationId, text, get().selectedModel, onEvent);
        closed = true;
        cancelFlush();
        updateRows(conversationId, (rows) => replaceRow(rows, final, false));
      } catch (reason) {
        failed = failure(reason);
      }
      closed = true;
      cancelFlush();
      set({ sendingId: null, permission: null });
      // The stored rows replace everything streamed.
      await get().loadMessages(conversationId);
      if (failed !== null) set({ error: failed });
    },

    async cancel() {
      const { sendingId } = get();
      if (sendingId === null) return;
      try {
        await chatApi.cancel(sendingId);
      } catch (reason) {
        set({ error: failure(reason) });
      }
    },

    async cancelAll() {
      await chatApi.cancelAll().catch(() => {});
    },

    async answerPermission(decision) {
      const request = get().permission;
      if (request === null) return;
      const send = sendCounter;
      set({ permission: null });
      try {
        await chatApi.answerPermission(request.id, decision);
      } catch (reason) {
        // The reply still waits for this answer: ask again rather than leave it waiting unseen.
        const { sendingId, permission } = get();
        const stillWaiting = sendingId !== null && send === sendCounter && permission === null;
        set(stillWaiting ? { error: failure(reason), permission: request } : { error: failure(reason) });
      }
    },

    clearError() {
      set({ error: null });
    },
  };
});

// An empty model list (no credential yet, the gateway out of reach) is asked for again, as when
// the window gets the focus back; a load already running is left to finish.
export function reloadModelsWhenEmpty(): void {
  const { models, providerLoading, loadModels } = chatStore.getState();
  if (models.length === 0 && !providerLoading) void loadModels();
}
