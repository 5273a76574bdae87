// The Monaco editor for one document: edits reach the files store, Ctrl+S saves, and the colours
// follow the page's theme.
import { useEffect, useLayoutEffect, useRef } from 'react';
import './CodeEditor.css';
import { EditorDraft } from './editorDraft';
import { filesStore, type LiveDraft } from './filesStore';
import { applyEditorTheme, editorLanguage, monaco } from './monacoSetup';

export interface CodeEditorProps {
  // Project path of the document.
  path: string;
  projectId: string;
  value: string;
  readOnly: boolean;
}

// Past this many characters, features that scan the whole text or look around the cursor after
// each key are off: folding, highlights of the word and the selection elsewhere, the matching
// bracket, links, proposals on trigger characters, code lenses, colour swatches and the hover
// under the mouse (which weighs on every key once shown; Ctrl+K Ctrl+I still shows it).
const largeText = 256 * 1024;
const largeTextOptions = {
  folding: false,
  occurrencesHighlight: 'off',
  selectionHighlight: false,
  matchBrackets: 'never',
  links: false,
  suggestOnTriggerCharacters: false,
  codeLens: false,
  colorDecorators: false,
  hover: { enabled: 'off' },
} as const;

function monoFont(): string {
  return getComputedStyle(document.documentElement).getPropertyValue('--font-mono').trim() || 'monospace';
}

export default function CodeEditor({ path, projectId, value, readOnly }: CodeEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const editorRef = useRef<monaco.editor.IStandaloneCodeEditor | null>(null);
  const draftRef = useRef<EditorDraft | null>(null);
  // The store holds this editor's text as a live draft; while it does, `value` is older.
  const live = filesStore((state) => state.live !== null);
  const latest = useRef({ value, readOnly });
  latest.current = { value, readOnly };

  // Before the first paint, so that the document's first frame shows its text.
  useLayoutEffect(() => {
    applyEditorTheme();
    const uri = monaco.Uri.from({ scheme: 'inmemory', authority: projectId, path: `/${path}` });
    const model = monaco.editor.createModel(latest.current.value, editorLanguage(path), uri);
    const draft = new EditorDraft(model, latest.current.value);
    const editor = monaco.editor.create(host.current!, {
      model,
      theme: 'lumavell',
      automaticLayout: true,
      minimap: { enabled: false },
      fontFamily: monoFont(),
      fontSize: 13,
      lineHeight: 22,
      scrollBeyondLastLine: false,
      padding: { top: 14 },
      ariaLabel: `Edit ${path}`,
      tabIndex: 0,
      accessibilitySupport: 'auto',
      renderLineHighlight: 'line',
      readOnly: latest.current.readOnly,
      // Proposals come from language services (Ctrl+Space); none from the words of a large text
      // on every key.
      quickSuggestions: false,
      wordBasedSuggestions: 'off',
      ...(latest.current.value.length > largeText ? largeTextOptions : {}),
    });
    // The first edit reaches the store at once, so that it knows of unsaved edits; later ones,
    // which only change the byte count shown, at most once a frame.
    let pending: LiveDraft | null = null;
    let frame = 0;
    const handOver = () => {
      if (frame !== 0) cancelAnimationFrame(frame);
      frame = 0;
      if (pending) filesStore.getState().track(pending);
      pending = null;
    };
    const changes = model.onDidChangeContent((event) => {
      const live = draft.changed(event);
      if (!live) return;
      pending = live;
      if (filesStore.getState().live === null) handOver();
      else if (frame === 0) frame = requestAnimationFrame(handOver);
    });
    editor.addCommand(monaco.KeyMod.CtrlCmd | monaco.KeyCode.KeyS, () => void filesStore.getState().save());
    const themeWatch = new MutationObserver(applyEditorTheme);
    themeWatch.observe(document.documentElement, { attributes: true, attributeFilter: ['class'] });
    editorRef.current = editor;
    draftRef.current = draft;
    return () => {
      handOver();
      // Edits the store has not read yet stay in its draft.
      if (draft.owns(filesStore.getState().live)) filesStore.getState().settle();
      themeWatch.disconnect();
      changes.dispose();
      editor.dispose();
      model.dispose();
      editorRef.current = null;
      draftRef.current = null;
    };
  }, [path, projectId]);

  // "Reload", "Discard edits" and a new document reach an open editor here: the store's draft
  // replaces the model's text unless the store holds the editor's newer one.
  useEffect(() => {
    const draft = draftRef.current;
    if (draft !== null && filesStore.getState().live === null) draft.replace(value);
  }, [value, live]);

  useEffect(() => {
    editorRef.current?.updateOptions({ readOnly });
  }, [readOnly]);

  return <div ref={host} className="code-editor" />;
}
