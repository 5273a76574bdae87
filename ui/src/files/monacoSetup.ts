// Monaco as the code editor uses it: the editor API with the editing features the view offers,
// ten languages whose tokenizers load on first use, the JSON language service, the two workers
// as files of the page's own origin, and links that open only through the host's opener.
import * as monaco from 'monaco-editor/editor/editor.api';
import 'monaco-editor/features/codicon/register';
import 'monaco-editor/features/bracketMatching/register';
import 'monaco-editor/features/clipboard/register';
import 'monaco-editor/features/comment/register';
import 'monaco-editor/features/contextmenu/register';
import 'monaco-editor/features/cursorUndo/register';
import 'monaco-editor/features/find/register';
import 'monaco-editor/features/folding/register';
import 'monaco-editor/features/format/register';
import 'monaco-editor/features/gotoLine/register';
import 'monaco-editor/features/hover/register';
import 'monaco-editor/features/indentation/register';
import 'monaco-editor/features/linesOperations/register';
import 'monaco-editor/features/links/register';
import 'monaco-editor/features/multicursor/register';
import 'monaco-editor/features/smartSelect/register';
import 'monaco-editor/features/toggleTabFocusMode/register';
import 'monaco-editor/features/wordHighlighter/register';
import 'monaco-editor/features/wordOperations/register';
import 'monaco-editor/editor/contrib/suggest/browser/suggestController';
import 'monaco-editor/languages/definitions/typescript/register';
import 'monaco-editor/languages/definitions/javascript/register';
import 'monaco-editor/languages/features/json/register';
import 'monaco-editor/languages/definitions/rust/register';
import 'monaco-editor/languages/definitions/python/register';
import 'monaco-editor/languages/definitions/css/register';
import 'monaco-editor/languages/definitions/html/register';
import 'monaco-editor/languages/definitions/markdown/register';
import 'monaco-editor/languages/definitions/shell/register';
import 'monaco-editor/languages/definitions/yaml/register';
import { BrowserClipboardService } from 'monaco-editor/platform/clipboard/browser/clipboardService';
import EditorWorker from 'monaco-editor/editor/editor.worker?worker';
import JsonWorker from 'monaco-editor/language/json/json.worker?worker';
import { openEditorLink } from './editorLinks';
import { editorThemeName, pageEditorTheme } from './editorTheme';
import { languageFor } from './languageChoice';

globalThis.MonacoEnvironment = {
  getWorker: (_id: string, label: string) => (label === 'json' ? new JsonWorker() : new EditorWorker()),
};

// In WebKit pages Monaco's clipboard service starts a clipboard write on every key and click, to be
// finished by a later write made outside a user gesture. The editor copies through the page's own
// copy event, and each of those writes cost a key about 3 ms, so the service writes only when asked.
BrowserClipboardService.prototype.installWebKitWriteTextWorkaround = () => {};

monaco.editor.registerLinkOpener({ open: openEditorLink });

export { monaco };

// Defines "lumavell" from the page's current theme and makes it the editor theme.
export function applyEditorTheme(): void {
  monaco.editor.defineTheme(editorThemeName, pageEditorTheme());
  monaco.editor.setTheme(editorThemeName);
}

export function editorLanguage(path: string): string {
  return languageFor(path, monaco.languages.getLanguages());
}
