// The files view's state: the open project, the listed folder and the open document with its
// draft. Answers of superseded listings and reads are dropped by their sequence numbers, and
// answers for a project that is no longer open by its id.
import { create } from 'zustand';
import { errorText, fallbackText } from '../ipc/errorText';
import { flagGuard, runGuarded } from '../ipc/guardedAction';
import { projectApi } from '../ipc/projectApi';
import type { EntryKind, FileContent, Project, ProjectEntry } from '../ipc/records';

// The open editor's text while it is newer than `draft`. Typing hands this over instead of the
// whole text; the text itself is read only when it is saved or the editor goes.
export interface LiveDraft {
  // UTF-8 length of the text.
  readonly bytes: number;
  text(): string;
  // Whether the text differs from `content`; cheap while their lengths differ.
  differsFrom(content: string): boolean;
}

export interface FilesState {
  project: Project | null;
  // Project path of the listed folder; empty for the project folder.
  directory: string;
  entries: ProjectEntry[];
  document: FileContent | null;
  // The editor's text; while `live` is set, the editor holds a newer one.
  draft: string;
  live: LiveDraft | null;
  choosing: boolean;
  listing: boolean;
  reading: boolean;
  saving: boolean;
  creating: boolean;
  error: string | null;
  // A save that succeeded with a warning: shown as a notice, not as a failure.
  notice: string | null;

  choose(): Promise<void>;
  list(path: string): Promise<void>;
  open(path: string): Promise<void>;
  edit(text: string): void;
  // The editor's text changed; `live` reads it when needed.
  track(live: LiveDraft): void;
  // Reads the editor's newer text, if any, into `draft`.
  settle(): void;
  discard(): void;
  save(): Promise<boolean>;
  create(name: string, kind: EntryKind): Promise<boolean>;
}

export function hasUnsavedEdits(state: Pick<FilesState, 'document' | 'draft' | 'live'>): boolean {
  if (state.document === null) return false;
  return state.live ? state.live.differsFrom(state.document.content) : state.document.content !== state.draft;
}

// The editor's current text.
export function currentDraft(state: Pick<FilesState, 'draft' | 'live'>): string {
  return state.live ? state.live.text() : state.draft;
}

// UTF-8 length of the editor's current text, when the editor tracks it.
export const liveBytes = (state: Pick<FilesState, 'live'>) => state.live?.bytes ?? null;

let listSequence = 0;
let readSequence = 0;

const failure = (reason: unknown) => errorText(reason, fallbackText.files);

export const filesStore = create<FilesState>()((set, get) => ({
  project: null,
  directory: '',
  entries: [],
  document: null,
  draft: '',
  live: null,
  choosing: false,
  listing: false,
  reading: false,
  saving: false,
  creating: false,
  error: null,
  notice: null,

  async choose() {
    const state = get();
    if (state.choosing || state.saving || state.creating || hasUnsavedEdits(state)) return;
    await runGuarded(set, flagGuard('choosing', fallbackText.files), async () => {
      const project = await projectApi.choose();
      if (project === null) return;
      listSequence += 1;
      readSequence += 1;
      set({ project, entries: [], directory: '', draft: '', live: null, document: null, reading: false, notice: null });
      await get().list('');
    });
  },

  async list(path) {
    const { project } = get();
    if (project === null) return;
    const sequence = ++listSequence;
    set({ listing: true, error: null });
    try {
      const entries = await projectApi.list(project.id, path);
      if (sequence === listSequence && get().project?.id === project.id) set({ entries, directory: path });
    } catch (reason) {
      if (sequence === listSequence) set({ error: failure(reason) });
    } finally {
      if (sequence === listSequence) set({ listing: false });
    }
  },

  async open(path) {
    const state = get();
    const { project } = state;
    if (project === null || state.saving || state.choosing || state.creating || hasUnsavedEdits(state)) return;
    const sequence = ++readSequence;
    set({ reading: true, error: null });
    try {
      const document = await projectApi.read(project.id, path);
      if (sequence === readSequence && get().project?.id === project.id) set({ document, draft: document.content, live: null });
    } catch (reason) {
      if (sequence === readSequence) set({ error: failure(reason) });
    } finally {
      if (sequence === readSequence) set({ reading: false });
    }
  },

  edit(text) {
    const state = get();
    if (state.reading || state.choosing || state.creating) return;
    set({ draft: text, live: null });
  },

  track(live) {
    const state = get();
    if (state.reading || state.choosing || state.creating) return;
    set({ live });
  },

  settle() {
    const { live } = get();
    if (live) set({ draft: live.text(), live: null });
  },

  discard() {
    set({ draft: get().document?.content ?? '', live: null, error: null });
  },

  async save() {
    const state = get();
    const { project, document } = state;
    if (project === null || document === null || state.saving || state.reading || state.choosing || state.creating) return false;
    const draft = currentDraft(state);
    return runGuarded(set, { running: { draft, live: null, saving: true, notice: null }, done: { saving: false }, fallback: fallbackText.files }, async () => {
      const saved = await projectApi.save(project.id, document.path, draft, document.revision);
      const now = get();
      // The draft stays: text typed while saving is still unsaved.
      if (now.project?.id === project.id && now.document?.path === document.path) set({ document: saved, notice: saved.warning ?? null });
    });
  },

  async create(name, kind) {
    const state = get();
    const { project, directory } = state;
    if (project === null || state.creating || state.choosing || state.reading || state.saving) return false;
    if (kind === 'file' && hasUnsavedEdits(state)) return false;
    return runGuarded(set, flagGuard('creating', fallbackText.files), async () => {
      const entry = await projectApi.create(project.id, directory, name, kind);
      await get().list(directory);
      set({ creating: false });
      if (kind === 'file') await get().open(entry.path);
    });
  },
}));
