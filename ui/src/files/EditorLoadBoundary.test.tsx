// @vitest-environment happy-dom
import { cleanup, render, screen } from '@testing-library/react';
import { lazy, Suspense } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { EditorLoadBoundary } from './EditorLoadBoundary';

const failedText = 'The code editor could not load. Your file has not changed. Restart the app to retry.';

afterEach(cleanup);

describe('EditorLoadBoundary', () => {
  it('shows its message when the editor module cannot load, and a new key tries again', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const Broken = lazy(() => Promise.reject(new Error('Failed to fetch dynamically imported module')));
    const Working = lazy(() => Promise.resolve({ default: () => <p>editor</p> }));
    const view = (key: string, Editor: typeof Broken) => (
      <EditorLoadBoundary key={key}>
        <Suspense fallback={<p>Loading code editor…</p>}>
          <Editor />
        </Suspense>
      </EditorLoadBoundary>
    );
    const { rerender } = render(view('p:a.ts', Broken));
    expect((await screen.findByRole('alert')).textContent).toBe(failedText);
    rerender(view('p:b.ts', Working));
    await screen.findByText('editor');
    expect(screen.queryByRole('alert')).toBeNull();
    vi.restoreAllMocks();
  });
});
