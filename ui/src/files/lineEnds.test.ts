// @vitest-environment happy-dom
import { editor, Range } from 'monaco-editor/editor/editor.api';
import { afterEach, describe, expect, it } from 'vitest';
import { utf8Length } from '../text/utf8Length';
import { EditorDraft } from './editorDraft';
import type { LiveDraft } from './filesStore';

const models: editor.ITextModel[] = [];
afterEach(() => {
  for (const model of models.splice(0)) model.dispose();
});

// A model made from `text` as the editor makes it, with its draft and what its changes hand the store.
function opened(text: string) {
  const model = editor.createModel(text);
  models.push(model);
  const draft = new EditorDraft(model, text);
  const handed: LiveDraft[] = [];
  model.onDidChangeContent((event) => {
    const live = draft.changed(event);
    if (live) handed.push(live);
  });
  // What the store sees now: the text a save sends, its byte count, and whether it is unsaved.
  const seen = () => {
    const live = handed.at(-1)!;
    return { text: live.text(), bytes: live.bytes, unsaved: live.differsFrom(text) };
  };
  return { model, draft, seen };
}

const at = (line: number, column: number, text: string) => ({ range: new Range(line, column, line, column), text });
const over = (startLine: number, startColumn: number, endLine: number, endColumn: number, text: string) => ({
  range: new Range(startLine, startColumn, endLine, endColumn),
  text,
});

type Edit = (model: editor.ITextModel) => void;
// One undo stop each, as the user's keys make them.
const push =
  (...edits: ((model: editor.ITextModel) => ReturnType<typeof at>)[]): Edit =>
  (model) => {
    model.pushStackElement();
    model.pushEditOperations(
      [],
      edits.map((edit) => edit(model)),
      () => null,
    );
    model.pushStackElement();
  };
// A key at the start of line 2; Enter at the end of line 2 (the editor writes the model's line
// end); Delete at the end of line 1, joining it with line 2.
const keystroke = push(() => at(2, 1, 'x'));
const lineBreakAtEnd = (line: number) => (model: editor.ITextModel) => at(line, model.getLineMaxColumn(line), model.getEOL());
const enter = (line: number) => push(lineBreakAtEnd(line));
const join = push((model) => over(1, model.getLineMaxColumn(1), 2, 1, ''));

describe('saved text of files with their own line ends', () => {
  const files: [name: string, file: string, typed: string, newLine: string, joined: string][] = [
    ['CRLF and LF, mostly LF', 'one\r\ntwo\nthree\r\nfour\n', 'one\r\nxtwo\nthree\r\nfour\n', 'one\r\ntwo\n\nthree\r\nfour\n', 'onetwo\nthree\r\nfour\n'],
    ['CRLF and LF, mostly CRLF', 'a\r\nb\nc\r\nd\r\n', 'a\r\nxb\nc\r\nd\r\n', 'a\r\nb\n\nc\r\nd\r\n', 'ab\nc\r\nd\r\n'],
    ['lone CR only', 'one\rtwo\rthree\r', 'one\rxtwo\rthree\r', 'one\rtwo\r\rthree\r', 'onetwo\rthree\r'],
    ['a lone CR among LF', 'one\ntwo\rthree\n', 'one\nxtwo\rthree\n', 'one\ntwo\r\rthree\n', 'onetwo\rthree\n'],
    ['CR, LF and CRLF in a row', 'a\rb\nc\r\n\r\r\n', 'a\rxb\nc\r\n\r\r\n', 'a\rb\n\nc\r\n\r\r\n', 'ab\nc\r\n\r\r\n'],
    ['CRLF only', 'one\r\ntwo\r\nthree\r\n', 'one\r\nxtwo\r\nthree\r\n', 'one\r\ntwo\r\n\r\nthree\r\n', 'onetwo\r\nthree\r\n'],
    ['LF only', 'one\ntwo\nthree\n', 'one\nxtwo\nthree\n', 'one\ntwo\n\nthree\n', 'onetwo\nthree\n'],
    ['U+FEFF and mixed ends', '\uFEFFone\r\ntwo\nthree\n', '\uFEFFone\r\nxtwo\nthree\n', '\uFEFFone\r\ntwo\n\nthree\n', '\uFEFFonetwo\nthree\n'],
    ['U+FEFF and CRLF', '\uFEFFone\r\ntwo\r\n', '\uFEFFone\r\nxtwo\r\n', '\uFEFFone\r\ntwo\r\n\r\n', '\uFEFFonetwo\r\n'],
    ['mixed, no final line end', 'one\ntwo\rthree', 'one\nxtwo\rthree', 'one\ntwo\r\rthree', 'onetwo\rthree'],
    ['CRLF, no final line end', 'one\r\ntwo', 'one\r\nxtwo', 'one\r\ntwo\r\n', 'onetwo'],
    // U+2028 is text to the model, not a line end.
    ['a line separator inside a line', 'a\u2028b\r\nc\nd\n', 'a\u2028b\r\nxc\nd\n', 'a\u2028b\r\nc\n\nd\n', 'a\u2028bc\nd\n'],
    ['multi-byte text and mixed ends', 'é\r\n中\n😀\r', 'é\r\nx中\n😀\r', 'é\r\n中\n\n😀\r', 'é中\n😀\r'],
  ];

  it.each(
    files.flatMap(([name, file, ...edited]) =>
      (['a keystroke', 'a new line', 'two lines joined'] as const).map((edit, index) => [name, edit, file, edited[index]!] as const),
    ),
  )('%s, after %s: only the edited line changes, and undo gives the file back', (_name, edit, file, expected) => {
    const { model, seen } = opened(file);
    ({ 'a keystroke': keystroke, 'a new line': enter(2), 'two lines joined': join })[edit](model);
    expect(seen()).toEqual({ text: expected, bytes: utf8Length(expected), unsaved: true });
    void model.undo();
    expect(seen()).toEqual({ text: file, bytes: utf8Length(file), unsaved: false });
    void model.redo();
    expect(seen()).toEqual({ text: expected, bytes: utf8Length(expected), unsaved: true });
  });

  it.each(files.map(([name, file]) => [name, file]))('%s: several edits, then undo back to the first version, give the file back', (_name, file) => {
    const { model, seen } = opened(file);
    const versions = [file];
    for (const edit of [enter(1), keystroke, join, (model: editor.ITextModel) => enter(model.getLineCount())(model), join]) {
      edit(model);
      versions.push(seen().text);
    }
    for (const version of versions.slice(0, -1).reverse()) {
      void model.undo();
      expect(seen()).toEqual({ text: version, bytes: utf8Length(version), unsaved: version !== file });
    }
    for (const version of versions.slice(1)) {
      void model.redo();
      expect(seen().text).toBe(version);
    }
  });
});

describe('line breaks the user types or pastes into a mixed file', () => {
  // CRLF, LF, lone CR, and a last line without a line end.
  const file = 'a\r\nb\nc\rd';
  it.each<[string, Edit, string]>([
    ['pasted lines take the end of the line they went into', push(() => at(3, 1, 'p\nq\r\nr')), 'a\r\nb\np\rq\rrc\rd'],
    ['Enter on the last line takes the end of the line before', enter(4), 'a\r\nb\nc\rd\r'],
    ['Enter in two places at once', push(lineBreakAtEnd(1), lineBreakAtEnd(3)), 'a\r\n\r\nb\nc\r\rd'],
    ['a selection over three lines typed over drops the two ends inside it', push(() => over(1, 1, 3, 1, 'z')), 'zc\rd'],
    ['lines pasted over as many lines keep their ends', push(() => over(1, 1, 3, 2, 'A\nB\nC')), 'A\r\nB\nC\rd'],
    [
      'typed, then deleted again, is the file again',
      (model) => [push(() => at(2, 1, 'x')), push(() => over(2, 1, 2, 2, ''))].forEach((edit) => edit(model)),
      file,
    ],
    ['Enter, then Backspace, is the file again', (model) => [enter(2), push(() => over(2, 2, 3, 1, ''))].forEach((edit) => edit(model)), file],
  ])('%s', (_name, edit, expected) => {
    const { model, seen } = opened(file);
    edit(model);
    expect(seen()).toEqual({ text: expected, bytes: utf8Length(expected), unsaved: expected !== file });
  });

  it('edits in one undo step, as typing makes them, are undone and redone together', () => {
    const { model, seen } = opened(file);
    const edited = 'xa\r\n\r\nb\ncd';
    model.pushStackElement();
    for (const edit of [lineBreakAtEnd(1), (model: editor.ITextModel) => over(4, model.getLineMaxColumn(4), 5, 1, ''), () => at(1, 1, 'x')])
      model.pushEditOperations([], [edit(model)], () => null);
    expect(seen().text).toBe(edited);
    void model.undo();
    expect(seen()).toEqual({ text: file, bytes: utf8Length(file), unsaved: false });
    void model.redo();
    expect(seen()).toEqual({ text: edited, bytes: utf8Length(edited), unsaved: true });
  });

  it('a reloaded text brings its own line ends', () => {
    const { model, draft, seen } = opened(file);
    keystroke(model);
    draft.replace('new\rtext\r\nhere\n');
    expect([draft.text(), draft.differsFrom('new\rtext\r\nhere\n')]).toEqual(['new\rtext\r\nhere\n', false]);
    enter(1)(model);
    expect(seen()).toEqual({ text: 'new\r\rtext\r\nhere\n', bytes: 16, unsaved: true });
  });
});
