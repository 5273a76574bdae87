// @vitest-environment happy-dom
// In the browser preview the store sends nothing: loading ends at once, searches compare titles in
// the page, and a theme applies without being stored.
import { describe, expect, it } from 'vitest';
import { workspaceStore } from './workspaceStore';

describe('workspace store in the browser preview', () => {
  it('ends its loading at once', async () => {
    await workspaceStore.getState().initialize();
    expect([workspaceStore.getState().loading, workspaceStore.getState().conversations]).toEqual([false, []]);
  });

  it('searches titles in the page, ignoring case', async () => {
    const base = { createdAt: '', updatedAt: '', projectId: null, pinned: false };
    workspaceStore.setState({
      conversations: [
        { ...base, id: 'a', title: 'Ärger im Build' },
        { ...base, id: 'b', title: 'Release notes' },
        { ...base, id: 'c', title: 'ärger again' },
      ],
    });
    await workspaceStore.getState().searchConversations(' ÄRGER ');
    expect(workspaceStore.getState().searchResults).toEqual(['a', 'c']);
  });

  it('applies a theme without storing it', async () => {
    await workspaceStore.getState().setTheme('rose-pine-dawn');
    expect([workspaceStore.getState().theme, document.documentElement.className]).toEqual(['rose-pine-dawn', 'rose-pine-dawn']);
    await workspaceStore.getState().createConversation();
    expect(workspaceStore.getState().error).toBeNull();
  });
});
