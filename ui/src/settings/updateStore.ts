// The self-update: a check downloads any update at once; it waits, ready, until the user asks
// for the restart. Failures are silent.
import { create } from 'zustand';
import { chatStore } from '../chat/chatStore';
import { isDesktop, updater, type Update } from '../ipc';

// `bytes`: the resource id of the downloaded update.
export type UpdatePhase =
  { kind: 'idle' } | { kind: 'checking' } | { kind: 'ready'; update: Update; bytes: number } | { kind: 'installing'; update: Update; bytes: number };

export interface UpdateState {
  phase: UpdatePhase;
  check(): Promise<void>;
  restart(): Promise<void>;
}

export const updateStore = create<UpdateState>()((set, get) => ({
  phase: { kind: 'idle' },

  async check() {
    if (!isDesktop || get().phase.kind !== 'idle') return;
    set({ phase: { kind: 'checking' } });
    try {
      const update = await updater.check();
      if (update === null) {
        set({ phase: { kind: 'idle' } });
        return;
      }
      const bytes = await updater.download(update.rid);
      set({ phase: { kind: 'ready', update, bytes } });
    } catch {
      set({ phase: { kind: 'idle' } });
    }
  },

  // Never while a reply streams, so an install does not interrupt it.
  async restart() {
    const { phase } = get();
    if (phase.kind !== 'ready' || chatStore.getState().sendingId !== null) return;
    set({ phase: { ...phase, kind: 'installing' } });
    try {
      await updater.install(phase.update.rid, phase.bytes);
    } catch {
      set({ phase });
    }
  },
}));
