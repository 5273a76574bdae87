// A link in a reply. Only http and https addresses the host opens are live; the address shows as
// the tooltip. In the desktop application the system browser opens it; elsewhere a new tab.
import { useState, type MouseEvent, type ReactNode } from 'react';
import { isDesktop, isOpenableLink, openInBrowser } from '../ipc';

export function SafeLink({ href, children }: { href?: string; children?: ReactNode }) {
  const [failed, setFailed] = useState(false);
  if (!isOpenableLink(href)) return <>{children}</>;
  const open = (event: MouseEvent<HTMLAnchorElement>) => {
    if (!isDesktop) return;
    event.preventDefault();
    openInBrowser(href).then(
      () => {},
      () => setFailed(true),
    );
  };
  return (
    <>
      <a className="message-link" href={href} target="_blank" rel="noopener noreferrer" title={href} onClick={open}>
        {children}
      </a>
      {failed && (
        <span className="link-error" role="alert">
          {' Could not open this link.'}
        </span>
      )}
    </>
  );
}
