// The Monaco editor for one document: edits go to the files store, Ctrl+S saves, and the colours
// follow the page's theme.
import { useEffect, useRef } from 'react';
import './CodeEditor.css';
import { filesStore } from './filesStore';
import { applyEditorTheme, editorLanguage, monaco } from './monacoSetup';

export interface CodeEditorProps {
  // Project path of the document.
  path: string;
  projectId: string;
  value: string;
  readOnly: boolean;
}

// The model's whole text, with the leading U+FEFF the model keeps aside when the file had one.
const textOf = (model: monaco.editor.ITextModel) => model.getValue(monaco.editor.EndOfLinePreference.TextDefined, true);

function monoFont(): string {
  return getComputedStyle(document.documentElement).getPropertyValue('--font-mono').trim() || 'monospace';
}

export default function CodeEditor({ path, projectId, value, readOnly }: CodeEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const editorRef = useRef<monaco.editor.IStandaloneCodeEditor | null>(null);
  const modelRef = useRef<monaco.editor.ITextModel | null>(null);
  // The text the model was last given or last sent to the store; a `value` equal to it needs no
  // replacing (the model may hold it with normalised line ends).
  const known = useRef(value);
  const latest = useRef({ value, readOnly });
  latest.current = { value, readOnly };

  useEffect(() => {
    applyEditorTheme();
    const uri = monaco.Uri.from({ scheme: 'inmemory', authority: projectId, path: `/${path}` });
    const model = monaco.editor.createModel(latest.current.value, editorLanguage(path), uri);
    known.current = latest.current.value;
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
    });
    const changes = model.onDidChangeContent(() => {
      const text = textOf(model);
      known.current = text;
      filesStore.getState().edit(text);
    });
    editor.addCommand(monaco.KeyMod.CtrlCmd | monaco.KeyCode.KeyS, () => void filesStore.getState().save());
    const themeWatch = new MutationObserver(applyEditorTheme);
    themeWatch.observe(document.documentElement, { attributes: true, attributeFilter: ['class'] });
    editorRef.current = editor;
    modelRef.current = model;
    return () => {
      themeWatch.disconnect();
      changes.dispose();
      editor.dispose();
      model.dispose();
      editorRef.current = null;
      modelRef.current = null;
    };
  }, [path, projectId]);

  // "Reload", "Discard edits" and a new document reach an open editor here.
  useEffect(() => {
    const model = modelRef.current;
    if (model === null || value === known.current) return;
    known.current = value;
    if (textOf(model) !== value) model.setValue(value);
  }, [value]);

  useEffect(() => {
    editorRef.current?.updateOptions({ readOnly });
  }, [readOnly]);

  return <div ref={host} className="code-editor" />;
}
