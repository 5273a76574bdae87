// The bottom row: storage or branch at the left, the update prompt, the product and version.
import { Database, GitBranch } from 'lucide-react';
import { VisuallyHidden } from '../controls';
import { isDesktop } from '../ipc';
import { UpdatePrompt } from '../settings/UpdatePrompt';
import { workspaceStore } from '../workspace/workspaceStore';
import { appVersion, productName } from './product';

export function StatusBar({ branch }: { branch: string | null }) {
  const loading = workspaceStore((state) => state.loading);
  const schemaVersion = workspaceStore((state) => state.schemaVersion);
  let left = null;
  if (!isDesktop) {
    left = <span className="status-item">Preview mode</span>;
  } else if (!loading && schemaVersion === null) {
    left = (
      <span className="status-item">
        <Database size={12} aria-hidden />
        Storage unavailable
      </span>
    );
  } else if (branch !== null) {
    left = (
      <span className="status-item status-branch" title={branch}>
        <GitBranch size={12} aria-hidden />
        <VisuallyHidden>Branch</VisuallyHidden>
        <span className="status-branch-name">{branch}</span>
      </span>
    );
  }
  return (
    <footer className="status-bar" role="contentinfo">
      <div className="status-start">{left}</div>
      <UpdatePrompt />
      <span className="status-product">
        {productName} <span className="status-version">{appVersion}</span>
      </span>
    </footer>
  );
}
