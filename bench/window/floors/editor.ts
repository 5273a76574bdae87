// The editor floor: a bare Monaco editor (the editor API, the TypeScript colouring and the editor
// worker) with the program's view options, in a box of the size of the program's editor, opening
// a file read from the loopback server.
import * as monaco from '../../../ui/node_modules/monaco-editor/esm/vs/editor/editor.api.js';
import '../../../ui/node_modules/monaco-editor/esm/vs/languages/definitions/typescript/register.js';
import EditorWorker from '../../../ui/node_modules/monaco-editor/esm/vs/editor/editor.worker.js?worker';
import { nextPaint, sizeFromQuery } from './painted';

interface EditorFloor {
  __floorReady?: boolean;
  __open?(url: string, marker: string): Promise<{ ms: number; length: number }>;
}

globalThis.MonacoEnvironment = { getWorker: () => new EditorWorker() };

const host = document.getElementById('editor')!;
const query = sizeFromQuery(host);
const floor = window as unknown as EditorFloor;
let editor: monaco.editor.IStandaloneCodeEditor | null = null;
let model: monaco.editor.ITextModel | null = null;

// The time from reading the file until the frame that shows its first line was painted.
floor.__open = async (url, marker) => {
  editor?.dispose();
  model?.dispose();
  await nextPaint();
  const start = performance.now();
  const text = await (await fetch(url)).text();
  model = monaco.editor.createModel(text, 'typescript');
  editor = monaco.editor.create(host, {
    model,
    automaticLayout: true,
    minimap: { enabled: false },
    fontFamily: query.get('font') ?? 'monospace',
    fontSize: 13,
    lineHeight: 22,
    scrollBeyondLastLine: false,
    padding: { top: 14 },
  });
  for (;;) {
    const at = await nextPaint();
    if (host.querySelector('.view-lines')?.textContent?.includes(marker)) return { ms: at - start, length: text.length };
  }
};

floor.__floorReady = true;
