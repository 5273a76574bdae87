// @vitest-environment happy-dom
import { editor, Range } from 'monaco-editor/editor/editor.api';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { utf8Length } from '../text/utf8Length';
import { EditorDraft, textOf } from './editorDraft';
import type { LiveDraft } from './filesStore';
import { ModelBytes } from './modelBytes';

const models: editor.ITextModel[] = [];
afterEach(() => {
  for (const model of models.splice(0)) model.dispose();
  vi.restoreAllMocks();
});

function model(text: string): editor.ITextModel {
  const created = editor.createModel(text);
  models.push(created);
  return created;
}

const edit = (startLine: number, startColumn: number, endLine: number, endColumn: number, text: string) => ({
  range: new Range(startLine, startColumn, endLine, endColumn),
  text,
});

type Step = (model: editor.ITextModel) => void;
const steps: [string, string, Step[]][] = [
  [
    'typing at the start, middle and end of a line',
    'let a = 1;\nlet b = 2;\n',
    [(m) => m.applyEdits([edit(1, 1, 1, 1, 'x')]), (m) => m.applyEdits([edit(2, 5, 2, 5, 'é')]), (m) => m.applyEdits([edit(2, 12, 2, 12, '中')])],
  ],
  [
    'pasting lines and deleting across lines',
    'one\ntwo\nthree\n',
    [(m) => m.applyEdits([edit(2, 2, 2, 2, 'a\nβ\n😀c')]), (m) => m.applyEdits([edit(1, 2, 4, 2, '')]), (m) => m.applyEdits([edit(1, 1, 2, 1, '')])],
  ],
  [
    'deleting multi-byte text',
    'añb\n😀x\n中文\n',
    [(m) => m.applyEdits([edit(1, 2, 1, 3, '')]), (m) => m.applyEdits([edit(2, 1, 2, 3, '')]), (m) => m.applyEdits([edit(2, 2, 3, 2, '')])],
  ],
  ['several cursors in one edit', 'a\nb\nc\nd\n', [(m) => m.applyEdits([edit(1, 2, 1, 2, 'é\n'), edit(3, 1, 4, 1, ''), edit(4, 2, 4, 2, '\n\n中')])]],
  ['undo and redo', 'fn main() {}\n', [(m) => m.pushEditOperations([], [edit(1, 13, 1, 13, '\n// ñ\n')], () => null), (m) => m.undo(), (m) => m.redo()]],
  [
    'line ends written as CRLF',
    'one\r\ntwo\r\n',
    [(m) => m.applyEdits([edit(1, 4, 1, 4, 'é\r\nnew')]), (m) => m.setEOL(editor.EndOfLineSequence.LF), (m) => m.applyEdits([edit(1, 1, 3, 1, '')])],
  ],
  [
    'a file that begins with U+FEFF',
    '\uFEFF# Notes\n',
    [(m) => m.applyEdits([edit(1, 1, 1, 1, 'My ')]), (m) => m.setValue('plain'), (m) => m.setValue('\uFEFFmarked\nagain')],
  ],
  ['a lone surrogate', 'a\uD800b\n', [(m) => m.applyEdits([edit(1, 3, 1, 3, '\uDC00')]), (m) => m.applyEdits([edit(1, 1, 1, 2, '')])]],
];

describe('ModelBytes', () => {
  it.each(steps)('counts the UTF-8 length of the text after %s', (_name, text, changes) => {
    const counted = model(text);
    const bytes = new ModelBytes(counted);
    counted.onDidChangeContent((event) => bytes.update(event));
    expect(bytes.bytes).toBe(utf8Length(textOf(counted)));
    for (const change of changes) {
      change(counted);
      expect(bytes.bytes).toBe(utf8Length(textOf(counted)));
    }
  });
});

// A model with its draft, and what its changes hand the store.
function drafted(text: string) {
  const drafted = model(text);
  const draft = new EditorDraft(drafted, text);
  const handed: LiveDraft[] = [];
  drafted.onDidChangeContent((event) => {
    const live = draft.changed(event);
    if (live) handed.push(live);
  });
  return { model: drafted, draft, handed };
}

describe('EditorDraft', () => {
  it('hands over the byte count with each change and reads the text only when asked', () => {
    const { model, handed } = drafted('const a = 1;\n');
    const reads = vi.spyOn(model, 'getValue');
    model.applyEdits([edit(1, 1, 1, 1, 'é')]);
    model.applyEdits([edit(1, 2, 1, 2, 'x')]);
    expect(handed.map((live) => live.bytes)).toEqual([15, 16]);
    expect(handed[1]!.differsFrom('const a = 1;\n')).toBe(true);
    expect(reads).not.toHaveBeenCalled();
    expect(handed[1]!.text()).toBe('éxconst a = 1;\n');
    expect(reads).toHaveBeenCalledTimes(1);
  });

  it.each<[string, boolean, Step[]]>([
    ['typed', true, [(m) => m.applyEdits([edit(1, 1, 1, 1, 'x')])]],
    ['typed, then deleted again', false, [(m) => m.applyEdits([edit(1, 1, 1, 1, 'x')]), (m) => m.applyEdits([edit(1, 1, 1, 2, '')])]],
    ['a letter replaced by another', true, [(m) => m.applyEdits([edit(1, 1, 1, 2, 'k')])]],
    ['typed, then undone', false, [(m) => m.pushEditOperations([], [edit(1, 1, 1, 1, 'x')], () => null), (m) => m.undo()]],
  ])('after %s, differs from the text it was given: %s', (_name, differs, changes) => {
    const { model, handed } = drafted('let a;\n');
    for (const change of changes) change(model);
    expect(handed.at(-1)!.differsFrom('let a;\n')).toBe(differs);
  });

  it('keeps the leading U+FEFF in its text', () => {
    const { model, handed } = drafted('\uFEFF# Notes\n');
    model.applyEdits([edit(1, 1, 1, 1, 'My ')]);
    expect([handed[0]!.text(), handed[0]!.bytes, handed[0]!.differsFrom('\uFEFFMy # Notes\n')]).toEqual(['\uFEFFMy # Notes\n', 14, false]);
  });

  it('replace gives the model new text without handing it over, and skips the text it shows', () => {
    const { model, draft, handed } = drafted('one\n');
    const writes = vi.spyOn(model, 'setValue');
    draft.replace('one\n');
    expect(writes).not.toHaveBeenCalled();
    model.applyEdits([edit(1, 1, 1, 1, 'x')]);
    draft.replace('one\n');
    expect([textOf(model), handed.length, writes.mock.calls.length]).toEqual(['one\n', 1, 1]);
    draft.replace('two\n');
    expect([textOf(model), draft.text(), handed.length]).toEqual(['two\n', 'two\n', 1]);
    model.applyEdits([edit(1, 1, 1, 1, 'é')]);
    expect([handed.length, handed[1]!.bytes, handed[1]!.differsFrom('two\n')]).toEqual([2, 6, true]);
  });

  it('owns only the live draft of its latest change', () => {
    const { model, draft, handed } = drafted('a');
    model.applyEdits([edit(1, 1, 1, 1, 'b')]);
    model.applyEdits([edit(1, 1, 1, 1, 'c')]);
    expect([draft.owns(handed[0]!), draft.owns(handed[1]!), draft.owns(null)]).toEqual([false, true, false]);
  });
});
