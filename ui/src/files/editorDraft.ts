// An open editor's text as the files store sees it while the user types: each change updates the
// byte count from the change event alone; the whole text is read only when it is asked for, and
// compared with the saved text only when their lengths agree.
import { editor } from 'monaco-editor/editor/editor.api';
import type { LiveDraft } from './filesStore';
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
  private replacing = false;

  constructor(
    private readonly model: editor.ITextModel,
    text: string,
  ) {
    this.known = { version: model.getAlternativeVersionId(), text };
  }

  // Follows one change of the model; answers what the store is handed, or null for the
  // change that `replace` made.
  changed(event: editor.IModelContentChangedEvent): LiveDraft | null {
    if (this.counter) this.counter.update(event);
    else this.counter = new ModelBytes(this.model);
    if (this.replacing) return null;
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
    this.replacing = true;
    try {
      if (textOf(this.model) !== text) this.model.setValue(text);
    } finally {
      this.replacing = false;
    }
    this.known = { version: this.model.getAlternativeVersionId(), text };
  }

  text(): string {
    const version = this.model.getAlternativeVersionId();
    if (this.known.version !== version) this.known = { version, text: textOf(this.model) };
    return this.known.text;
  }

  differsFrom(content: string): boolean {
    const version = this.model.getAlternativeVersionId();
    if (this.known.version === version) return this.known.text !== content;
    const { compared } = this;
    if (compared?.version === version && compared.content === content) return compared.differs;
    const length = this.model.getValueLength(editor.EndOfLinePreference.TextDefined, true);
    const differs = length !== content.length || this.text() !== content;
    this.compared = { version, content, differs };
    return differs;
  }
}
