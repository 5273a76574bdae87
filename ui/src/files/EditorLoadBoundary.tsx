// Stands in for the code editor when its module cannot load or it fails while drawing. A new
// document gives a new boundary, which tries again.
import { Component, type ReactNode } from 'react';

export class EditorLoadBoundary extends Component<{ children: ReactNode }, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <p className="files-editor-failed" role="alert">
        The code editor could not load. Your file has not changed. Restart the app to retry.
      </p>
    );
  }
}
