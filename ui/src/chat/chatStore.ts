// The page's state of models, loaded messages, the one streaming reply and its permission question.
import { create } from 'zustand';
import { chatApi, isDesktop, type Message, type Model, type PermissionRequest } from '../ipc';

export interface ChatState {
  models: Model[];
  selectedModel: string;
  messages: Record<string, Message[]>;
  loadingId: string | null;
  sendingId: string | null;
  providerLoading: boolean;
  error: string | null;
  permission: PermissionRequest | null;

  initialize(): Promise<void>;
  loadModels(): Promise<void>;
  selectModel(id: string): void;
  clearError(): void;
}

export const chatStore = create<ChatState>()((set, get) => ({
  models: [],
  selectedModel: '',
  messages: {},
  loadingId: null,
  sendingId: null,
  providerLoading: false,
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
      set({ models, selectedModel: kept ? selectedModel : (models[0]?.id ?? '') });
    } catch {
      set({ models: [], selectedModel: '' });
    } finally {
      set({ providerLoading: false });
    }
  },

  selectModel(id) {
    set({ selectedModel: id });
  },

  clearError() {
    set({ error: null });
  },
}));
