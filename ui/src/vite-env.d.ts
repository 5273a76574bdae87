/// <reference types="vite/client" />

declare module 'virtual:themes.css';

declare module 'monaco-editor/platform/clipboard/browser/clipboardService' {
  export class BrowserClipboardService {
    installWebKitWriteTextWorkaround(): void;
  }
}
