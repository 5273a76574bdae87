// Links in the editor (Ctrl+click on an address, the link in a hover) open in the system browser
// through the host's opener, and only web addresses do. Monaco's own way of opening (a new
// window, or the page navigating to the address) never runs.
import type { Uri } from 'monaco-editor/editor/editor.api';
import { isOpenableLink, openInBrowser } from '../ipc';

// Opens a link the editor was asked to open; answers true, so that nothing else opens it.
export function openEditorLink(link: Uri): true {
  // The address as written, with what an address may not hold percent-encoded.
  const address = encodeURI(link.toString(true));
  if (isOpenableLink(address)) openInBrowser(address).catch(() => {});
  return true;
}
