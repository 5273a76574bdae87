// The line end of each line of an open file, as the file has it. Monaco's model gives its whole
// text one line end, so a file that mixes CRLF, LF and lone CR reads back from the model changed
// everywhere; the file's text is the model's lines, each followed by its own line end. The ends
// follow the model's change events: lines the user did not touch keep theirs, a line break typed
// or pasted takes the end of the line it went into, and undo and redo bring back the ends that
// were there.
import { editor } from 'monaco-editor/editor/editor.api';

type EndsModel = Pick<editor.ITextModel, 'getAlternativeVersionId' | 'getEOL' | 'getLineCount' | 'getLinesContent' | 'getValue' | 'getValueLength'>;

const lineBreaks = /\r\n|\r|\n/g;
// A lone CR, or an LF without a CR before it: a text without either has only CRLF line ends.
const loneCr = /\r(?!\n)/;
const loneLf = /(?:^|[^\r])\n/;
// Past this many items a splice's arguments would not fit on the call stack.
const spreadLimit = 10_000;

// One change of the list of ends: at `at`, `removed` gave way to `added`.
interface Splice {
  at: number;
  removed: string[];
  added: string[];
}

// The splices one content change made, and the model's alternative version after it.
interface Step {
  version: number;
  splices: Splice[];
}

function countBreaks(text: string): number {
  let count = 0;
  for (let index = 0; index < text.length; index += 1) {
    const code = text.charCodeAt(index);
    if (code === 10) count += 1;
    else if (code === 13) {
      count += 1;
      if (text.charCodeAt(index + 1) === 10) index += 1;
    }
  }
  return count;
}

export class LineEnds {
  // The end of each line but the last, which has none.
  private ends: string[];
  // How many of the ends are CRLF, and how many are not the model's own.
  private crlf = 0;
  private foreign = 0;
  // Steps that undo reverts, latest last; steps undo reverted, which redo makes again, earliest last.
  private done: Step[] = [];
  private undone: Step[] = [];
  private readonly eol: string;
  private readonly bom: string;

  // The ends of `text`, which `model` was made from; null when every one is the model's own, so
  // that the model's text is the file's and stays so (new ends are copies of ends already there).
  static of(model: EndsModel, text: string): LineEnds | null {
    const eol = model.getEOL();
    if (eol === '\n' ? !text.includes('\r') : !loneCr.test(text) && !loneLf.test(text)) return null;
    const ends = text.match(lineBreaks) ?? [];
    if (ends.length !== model.getLineCount() - 1) return null;
    return new LineEnds(model, ends, text.startsWith('\uFEFF') ? '\uFEFF' : '');
  }

  private constructor(
    private readonly model: EndsModel,
    ends: string[],
    bom: string,
  ) {
    this.eol = model.getEOL();
    this.bom = bom;
    this.ends = ends;
    for (const end of ends) this.count(end, 1);
  }

  // UTF-8 length of all the line ends.
  get length(): number {
    return this.ends.length + this.crlf;
  }

  // Whether the ends still describe the model's lines; false after a change they could not follow.
  get follows(): boolean {
    return this.ends.length === this.model.getLineCount() - 1;
  }

  // Follows one content change of the model that neither replaced its whole text nor its line end.
  update(event: editor.IModelContentChangedEvent): void {
    const version = this.model.getAlternativeVersionId();
    if (event.isUndoing) {
      while (this.done.length > 0 && this.done.at(-1)!.version > version) {
        const step = this.done.pop()!;
        for (let index = step.splices.length - 1; index >= 0; index -= 1) {
          const splice = step.splices[index]!;
          this.splice(splice.at, splice.added.length, splice.removed);
        }
        this.undone.push(step);
      }
      return;
    }
    if (event.isRedoing) {
      while (this.undone.length > 0 && this.undone.at(-1)!.version <= version) {
        const step = this.undone.pop()!;
        for (const splice of step.splices) this.splice(splice.at, splice.removed.length, splice.added);
        this.done.push(step);
      }
      return;
    }
    this.undone = [];
    const splices: Splice[] = [];
    // From the end of the text to its start, each change's lines are still where they were.
    for (const change of event.changes) {
      const start = change.range.startLineNumber - 1;
      const removed = change.range.endLineNumber - 1 - start;
      const added = countBreaks(change.text);
      // The line breaks the change leaves keep their ends in order; any more take the end of the
      // line the change starts in (or of the line before, on the last line).
      if (added === removed) continue;
      const kept = Math.min(added, removed);
      const fill = this.ends[start] ?? this.ends[start - 1] ?? this.eol;
      const at = start + kept;
      const ends = Array<string>(added - kept).fill(fill);
      splices.push({ at, removed: this.splice(at, removed - kept, ends), added: ends });
    }
    if (splices.length > 0) this.done.push({ version, splices });
  }

  // The file's text: the model's lines with their ends.
  text(): string {
    if (this.foreign === 0) return this.model.getValue(editor.EndOfLinePreference.TextDefined, true);
    const lines = this.model.getLinesContent();
    const parts = Array<string>(lines.length * 2);
    parts[0] = this.bom;
    for (let index = 0; index < lines.length; index += 1) {
      parts[index * 2 + 1] = lines[index]!;
      if (index < this.ends.length) parts[index * 2 + 2] = this.ends[index]!;
    }
    return parts.join('');
  }

  // Length of `text()`, read without building it.
  textLength(): number {
    return this.model.getValueLength(editor.EndOfLinePreference.LF, true) + this.crlf;
  }

  private splice(at: number, count: number, added: string[]): string[] {
    let removed: string[];
    if (added.length < spreadLimit && count < spreadLimit) removed = this.ends.splice(at, count, ...added);
    else {
      removed = this.ends.slice(at, at + count);
      this.ends = this.ends.slice(0, at).concat(added, this.ends.slice(at + count));
    }
    for (const end of removed) this.count(end, -1);
    for (const end of added) this.count(end, 1);
    return removed;
  }

  private count(end: string, by: number): void {
    if (end === '\r\n') this.crlf += by;
    if (end !== this.eol) this.foreign += by;
  }
}
