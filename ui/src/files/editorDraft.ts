// An open editor's text as the files store sees it while the user types: each change updates the
// byte count from the change event alone; the whole text is read only when it is asked for, and
// compared with the saved text only when their lengths agree. The text keeps the file's own line
// ends where the model gives every line the same one.
import { editor } from 'monaco-editor/editor/editor.api';
import type { LiveDraft } from './filesStore';
import { LineEnds } from './lineEnds';
import { ModelBytes } from './modelBytes';

// The model's whole text, with the leading U+FEFF the model keeps aside when the file had one.
export const textOf = (model: editor.ITextModel) => model.getValue(editor.EndOfLinePreference.TextDefined, true);

export class EditorDraft {
  // Counted from the first change on: until then the store counts the text it gave.
  private counter: ModelBytes | null = null;
  // The draft at one of the model's alternative versions (undoing back to a version brings its
  // text back).
  private known: { version: number; text: string };
  private compared: { version: number; content: string; differs: boolean } | null = null;
  private latest: LiveDraft | null = null;
  // The text `replace` gives the model, while it does.
  private replacing: string | null = null;
  // The file's line ends, where the model's text has other ones.
  private ends: LineEnds | null;

  constructor(
    private readonly model: editor.ITextModel,
    text: string,
  ) {
    this.known = { version: model.getAlternativeVersionId(), text };
    this.ends = LineEnds.of(model, text);
  }

  // Follows one change of the model; answers what the store is handed, or null for the
  // change that `replace` made.
  changed(event: editor.IModelContentChangedEvent): LiveDraft | null {
    if (event.isFlush) this.ends = LineEnds.of(this.model, this.replacing ?? textOf(this.model));
    // One line end asked for throughout.
    else if (event.isEolChange) this.ends = null;
    else if (this.ends) {
      this.ends.update(event);
      if (!this.ends.follows) this.ends = null;
    }
    if (this.counter) this.counter.update(event);
    else this.counter = new ModelBytes(this.model, () => this.breakBytes());
    if (this.replacing !== null) return null;
    const live: LiveDraft = { bytes: this.counter.bytes, text: () => this.text(), differsFrom: (content) => this.differsFrom(content) };
    this.latest = live;
    return live;
  }

  // Whether `live` came from this editor's latest change.
  owns(live: LiveDraft | null): boolean {
    return live !== null && live === this.latest;
  }

  // Gives the model `text` unless it shows it already, unedited since it was given or read.
  replace(text: string): void {
    if (this.known.version === this.model.getAlternativeVersionId() && this.known.text === text) return;
    this.replacing = text;
    try {
      if (this.text() !== text) this.model.setValue(text);
    } finally {
      this.replacing = null;
    }
    this.known = { version: this.model.getAlternativeVersionId(), text };
  }

  text(): string {
    const version = this.model.getAlternativeVersionId();
    if (this.known.version !== version) this.known = { version, text: this.ends ? this.ends.text() : textOf(this.model) };
    return this.known.text;
  }

  differsFrom(content: string): boolean {
    const version = this.model.getAlternativeVersionId();
    if (this.known.version === version) return this.known.text !== content;
    const { compared } = this;
    if (compared?.version === version && compared.content === content) return compared.differs;
    const length = this.ends ? this.ends.textLength() : this.model.getValueLength(editor.EndOfLinePreference.TextDefined, true);
    const differs = length !== content.length || this.text() !== content;
    this.compared = { version, content, differs };
    return differs;
  }

  private breakBytes(): number {
    return this.ends ? this.ends.length : (this.model.getLineCount() - 1) * this.model.getEOL().length;
  }
}
