// The UTF-8 length of a text model's whole text (with its leading U+FEFF, if any), kept up to date
// from the model's change events: each change recounts only the lines it touched. The line breaks
// count as the model writes them, unless `breakBytes` tells their length.
import type { editor } from 'monaco-editor/editor/editor.api';
import { utf8Length } from '../text/utf8Length';

type CountedModel = Pick<editor.ITextModel, 'getLineCount' | 'getLineContent' | 'getEOL' | 'getValueLength'>;

const lineBreaks = /\r\n|\r|\n/g;
// U+FEFF, as the model keeps it aside.
const bomBytes = 3;

export class ModelBytes {
  // UTF-8 length of each line, without its line break; -1 while a line waits to be recounted.
  private lines: number[] = [];
  private sum = 0;
  private bom = 0;

  constructor(
    private readonly model: CountedModel,
    private readonly breakBytes: () => number = () => (model.getLineCount() - 1) * model.getEOL().length,
  ) {
    this.recount();
  }

  get bytes(): number {
    return this.bom + this.sum + this.breakBytes();
  }

  // Follows one content change of the model.
  update(event: editor.IModelContentChangedEvent): void {
    if (event.isFlush || event.isEolChange) {
      this.recount();
      return;
    }
    // The changes run from the end of the text to its start, so each one's lines are still where
    // the text before it had them.
    for (const change of event.changes) {
      const start = change.range.startLineNumber - 1;
      const removed = change.range.endLineNumber - start;
      const added = (change.text.match(lineBreaks)?.length ?? 0) + 1;
      for (let index = start; index < start + removed; index += 1) if (this.lines[index]! > 0) this.sum -= this.lines[index]!;
      if (removed === 1 && added === 1) this.lines[start] = -1;
      else this.lines = this.lines.slice(0, start).concat(Array<number>(added).fill(-1), this.lines.slice(start + removed));
    }
    if (this.lines.length !== this.model.getLineCount()) {
      this.recount();
      return;
    }
    const single = event.changes.length === 1 ? event.changes[0]! : null;
    const from = single ? single.range.startLineNumber - 1 : 0;
    const to = single ? from + (single.text.match(lineBreaks)?.length ?? 0) + 1 : this.lines.length;
    for (let index = from; index < to; index += 1) if (this.lines[index] === -1) this.count(index);
  }

  private recount(): void {
    const count = this.model.getLineCount();
    this.lines = Array<number>(count);
    this.sum = 0;
    for (let index = 0; index < count; index += 1) this.count(index);
    this.bom = this.model.getValueLength(undefined, true) > this.model.getValueLength() ? bomBytes : 0;
  }

  private count(index: number): void {
    const bytes = utf8Length(this.model.getLineContent(index + 1));
    this.lines[index] = bytes;
    this.sum += bytes;
  }
}
