// Hands links meant for a new window (target _blank, or a Ctrl- or Shift-click) to the
// system browser. Only http and https addresses; anything else stays with the webview, which
// refuses to leave the program's own pages. The address goes as written, not as the webview
// parsed it (which drops tabs and line feeds), so the host sees and refuses an odd one.
(function () {
  'use strict';
  if (window.top !== window) return;
  const ipc = window.__LUMAVELL_IPC__;
  if (!ipc) return;
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0) return;
    const target = event.target;
    const anchor = target && typeof target.closest === 'function' ? target.closest('a[href]') : null;
    if (!anchor) return;
    const newWindow = anchor.target === '_blank';
    if (!newWindow && !event.ctrlKey && !event.shiftKey) return;
    const url = anchor.getAttribute('href');
    if (!/^https?:/i.test(url)) return;
    event.preventDefault();
    ipc.invoke('plugin:opener|open_url', { url }).catch(() => {});
  });
})();
