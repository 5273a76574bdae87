import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { FileContent, Project, ProjectEntry } from '../ipc';
import type { Fake } from '../../tests/support/fake';
import type { LiveDraft } from './filesStore';
import { installDesktop, settle } from '../../tests/support/desktop';

let fake: Fake;
let filesStore: typeof import('./filesStore').filesStore;
let hasUnsavedEdits: typeof import('./filesStore').hasUnsavedEdits;
let currentDraft: typeof import('./filesStore').currentDraft;
let initial: ReturnType<typeof filesStore.getState>;

const web: Project = { id: 'p-web', name: 'web', path: '/home/ada/web' };
const api: Project = { id: 'p-api', name: 'api', path: '/home/ada/api' };
const entry = (path: string, kind: ProjectEntry['kind'] = 'file'): ProjectEntry => ({ name: path.split('/').pop()!, path, kind });
const file = (path: string, content: string, revision = `r-${content.length}`): FileContent => ({ path, content, revision });

const state = () => filesStore.getState();

// A project with one open document.
function opened(content = 'one', draft = content) {
  filesStore.setState({ project: web, directory: 'src', entries: [entry('src/a.ts')], document: file('src/a.ts', content, 'r1'), draft });
}

beforeAll(async () => {
  fake = installDesktop();
  ({ filesStore, hasUnsavedEdits, currentDraft } = await import('./filesStore'));
  initial = filesStore.getState();
});

beforeEach(() => {
  filesStore.setState(initial, true);
  fake.calls.length = 0;
  for (const cmd of ['choose_project', 'list_project_directory', 'read_project_file', 'save_project_file', 'create_project_entry']) fake.hold(cmd, false);
  fake.answer('list_project_directory', []);
});

describe('choosing a folder', () => {
  it('opens the chosen folder and lists it', async () => {
    opened();
    fake.answer('choose_project', web);
    fake.answer('list_project_directory', [entry('src', 'directory'), entry('README.md')]);
    await state().choose();
    expect(fake.commands()).toEqual(['choose_project', 'list_project_directory']);
    expect(fake.last('list_project_directory')!.args).toEqual({ projectId: 'p-web', path: '' });
    const now = state();
    expect([now.project, now.directory, now.document, now.draft, now.choosing]).toEqual([web, '', null, '', false]);
    expect(now.entries.map((item) => item.path)).toEqual(['src', 'README.md']);
  });

  it('a cancelled dialog keeps the project, the listing and the document', async () => {
    opened();
    fake.answer('choose_project', null);
    await state().choose();
    expect(fake.commands()).toEqual(['choose_project']);
    expect([state().project, state().directory, state().document?.path, state().choosing]).toEqual([web, 'src', 'src/a.ts', false]);
  });

  it('is refused while there are unsaved edits', async () => {
    opened('one', 'two');
    await state().choose();
    expect(fake.commands()).toEqual([]);
  });

  it('drops the answers still pending for the previous project', async () => {
    opened();
    fake.hold('list_project_directory');
    fake.hold('read_project_file');
    void state().list('src/deep');
    void state().open('src/b.ts');
    await settle();
    fake.answer('choose_project', api);
    const choosing = state().choose();
    await settle();
    expect(fake.heldCalls('list_project_directory').map((call) => call.args)).toEqual([
      { projectId: 'p-web', path: 'src/deep' },
      { projectId: 'p-api', path: '' },
    ]);
    fake.release('list_project_directory', [entry('old.ts')], 0);
    fake.release('read_project_file', file('src/b.ts', 'old'));
    await settle();
    expect([state().entries, state().document, state().reading, state().listing]).toEqual([[], null, false, true]);
    fake.release('list_project_directory', [entry('new.ts')]);
    await choosing;
    expect([state().project, state().entries.map((item) => item.path), state().listing]).toEqual([api, ['new.ts'], false]);
  });
});

describe('listing and reading', () => {
  it('applies only the latest listing, even when the first answers last', async () => {
    opened();
    fake.hold('list_project_directory');
    const first = state().list('src');
    const second = state().list('docs');
    await settle();
    fake.release('list_project_directory', [entry('docs/b.md')], 1);
    await second;
    fake.release('list_project_directory', [entry('src/a.ts')]);
    await first;
    expect([state().directory, state().entries.map((item) => item.path), state().listing]).toEqual(['docs', ['docs/b.md'], false]);
  });

  it('a second open supersedes the first; the document shown stays until the new one arrives', async () => {
    opened();
    fake.hold('read_project_file');
    const first = state().open('src/b.ts');
    const second = state().open('src/c.ts');
    await settle();
    expect(state().document?.path).toBe('src/a.ts');
    fake.release('read_project_file', file('src/c.ts', 'c'), 1);
    await second;
    fake.release('read_project_file', file('src/b.ts', 'b'));
    await first;
    expect([state().document?.path, state().draft, state().reading]).toEqual(['src/c.ts', 'c', false]);
  });

  it.each([
    ['the backend text', "This file is larger than the editor's 1 MiB limit.", "This file is larger than the editor's 1 MiB limit."],
    ['the fallback for a reason without text', 503, 'The file operation failed. Try again.'],
  ])('a failed read keeps the document and draft and shows %s', async (_name, reason, text) => {
    opened('one', 'one');
    fake.reject('read_project_file', reason);
    await state().open('big.bin');
    expect([state().document?.path, state().draft, state().error, state().reading]).toEqual(['src/a.ts', 'one', text, false]);
  });

  it('open is refused with unsaved edits, edit while a read runs', async () => {
    opened('one', 'two');
    await state().open('src/b.ts');
    expect(fake.commands()).toEqual([]);
    filesStore.setState({ draft: 'one', reading: true });
    state().edit('typed');
    expect(state().draft).toBe('one');
  });

  it('discard brings the draft back to the document and clears the error', () => {
    opened('one', 'two');
    filesStore.setState({ error: 'x' });
    state().discard();
    expect([state().draft, state().error, hasUnsavedEdits(state())]).toEqual(['one', null, false]);
  });
});

describe('saving', () => {
  it('sends the draft with the revision it was read at; text typed meanwhile stays unsaved', async () => {
    opened('one', 'two');
    fake.hold('save_project_file');
    const saving = state().save();
    await settle();
    expect(state().saving).toBe(true);
    expect(fake.last('save_project_file')!.args).toEqual({ projectId: 'p-web', path: 'src/a.ts', content: 'two', revision: 'r1' });
    state().edit('two more');
    fake.release('save_project_file', file('src/a.ts', 'two', 'r2'));
    expect(await saving).toBe(true);
    expect([state().document?.revision, state().draft, state().saving, hasUnsavedEdits(state())]).toEqual(['r2', 'two more', false, true]);
  });

  it('a warning is kept as a notice, not as an error', async () => {
    opened('one', 'two');
    const warning = 'Your file was saved, but its activity record could not be completed. Restart the app before editing more files.';
    fake.answer('save_project_file', { ...file('src/a.ts', 'two', 'r2'), warning });
    expect(await state().save()).toBe(true);
    expect([state().error, state().notice, hasUnsavedEdits(state())]).toEqual([null, warning, false]);
  });

  it('a stale revision keeps the draft and the document and answers false', async () => {
    opened('one', 'two');
    const conflict = 'The file changed on disk. Your edits are still here. Copy them before reloading the file.';
    fake.reject('save_project_file', conflict);
    expect(await state().save()).toBe(false);
    expect([state().error, state().draft, state().document?.revision, state().saving]).toEqual([conflict, 'two', 'r1', false]);
  });

  it.each<[string, Record<string, unknown>]>([
    ['without a document', { document: null }],
    ['while a read runs', { reading: true }],
    ['while a save runs', { saving: true }],
    ['while creating', { creating: true }],
  ])('answers false %s and sends nothing', async (_name, change) => {
    opened('one', 'two');
    filesStore.setState(change);
    expect(await state().save()).toBe(false);
    expect(fake.commands()).toEqual([]);
  });
});

describe('creating', () => {
  it('a file: creates it in the listed folder, lists the folder again and opens it', async () => {
    opened();
    fake.answer('create_project_entry', entry('src/new.ts'));
    fake.answer('list_project_directory', [entry('src/a.ts'), entry('src/new.ts')]);
    fake.answer('read_project_file', file('src/new.ts', ''));
    expect(await state().create('new.ts', 'file')).toBe(true);
    expect(fake.calls.map((call) => [call.cmd, call.args])).toEqual([
      ['create_project_entry', { projectId: 'p-web', directory: 'src', name: 'new.ts', kind: 'file' }],
      ['list_project_directory', { projectId: 'p-web', path: 'src' }],
      ['read_project_file', { projectId: 'p-web', path: 'src/new.ts' }],
    ]);
    expect([state().document?.path, state().creating]).toEqual(['src/new.ts', false]);
  });

  it('a folder: allowed with unsaved edits, and the document stays', async () => {
    opened('one', 'two');
    fake.answer('create_project_entry', entry('src/lib', 'directory'));
    expect(await state().create('lib', 'directory')).toBe(true);
    expect(fake.commands()).toEqual(['create_project_entry', 'list_project_directory']);
    expect([state().document?.path, state().draft]).toEqual(['src/a.ts', 'two']);
  });

  it('a file is refused with unsaved edits', async () => {
    opened('one', 'two');
    expect(await state().create('new.ts', 'file')).toBe(false);
    expect(fake.commands()).toEqual([]);
  });

  it('a refused name answers false with the refusal', async () => {
    opened();
    const refusal = 'A file or folder with this name already exists. Choose another name.';
    fake.reject('create_project_entry', refusal);
    expect(await state().create('a.ts', 'file')).toBe(false);
    expect([state().error, state().creating, fake.commands()]).toEqual([refusal, false, ['create_project_entry']]);
  });
});

// The editor's text as typing hands it over: read only when asked.
function live(text: string) {
  const reads = { count: 0 };
  const draft: LiveDraft = {
    bytes: text.length,
    text: () => {
      reads.count += 1;
      return text;
    },
    differsFrom: (content) => content !== text,
  };
  return { draft, reads };
}

describe('typing into the editor', () => {
  it('a live draft makes the edits unsaved; save reads it once and sends it with the revision', async () => {
    opened('one');
    const typed = live('one more');
    state().track(typed.draft);
    expect([hasUnsavedEdits(state()), state().draft, typed.reads.count]).toEqual([true, 'one', 0]);
    fake.hold('save_project_file');
    const saving = state().save();
    await settle();
    expect(fake.last('save_project_file')!.args).toEqual({ projectId: 'p-web', path: 'src/a.ts', content: 'one more', revision: 'r1' });
    expect([state().draft, state().live, typed.reads.count]).toEqual(['one more', null, 1]);
    // Typed while saving: still unsaved against the saved text.
    state().track(live('one more!').draft);
    fake.release('save_project_file', file('src/a.ts', 'one more', 'r2'));
    expect(await saving).toBe(true);
    expect([state().document?.revision, hasUnsavedEdits(state()), currentDraft(state())]).toEqual(['r2', true, 'one more!']);
  });

  it('the guards ask the live draft; text typed back to the saved one counts as saved', async () => {
    opened('one');
    state().track(live('two').draft);
    await state().open('src/b.ts');
    await state().choose();
    expect(await state().create('new.ts', 'file')).toBe(false);
    expect(fake.commands()).toEqual([]);
    state().track(live('one').draft);
    expect(hasUnsavedEdits(state())).toBe(false);
    fake.answer('read_project_file', file('src/b.ts', 'b'));
    await state().open('src/b.ts');
    expect([state().document?.path, state().draft, state().live]).toEqual(['src/b.ts', 'b', null]);
  });

  it('discard drops the live draft; settle keeps its text as the draft', () => {
    opened('one');
    state().track(live('two').draft);
    state().discard();
    expect([state().draft, state().live, hasUnsavedEdits(state())]).toEqual(['one', null, false]);
    state().track(live('three').draft);
    state().settle();
    expect([state().draft, state().live, hasUnsavedEdits(state())]).toEqual(['three', null, true]);
  });

  it.each(['reading', 'choosing', 'creating'])('a live draft is refused while %s', (flag) => {
    opened('one');
    filesStore.setState({ [flag]: true });
    state().track(live('two').draft);
    expect([state().live, hasUnsavedEdits(state())]).toEqual([null, false]);
  });
});
